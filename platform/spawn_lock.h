// Between starting a program and its exec, a child holds copies of all the
// parent's file descriptors, close-on-exec ones included. A file that one
// case has open for writing at that moment stays open for writing in another
// case's child until that child's exec, and executing the file then fails
// with "Text file busy". Writers of executables hold this lock exclusively;
// program launches hold it shared, and glibc's posix_spawn returns only once
// the child has executed.
#pragma once

#include <shared_mutex>

namespace platform {

std::shared_mutex& spawn_lock();

}  // namespace platform
