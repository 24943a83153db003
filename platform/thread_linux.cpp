/*
 * Names, identifies and counts threads through pthreads, a raw system call and /proc, and counts
 * the processors the scheduler allows.
 */
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/thread.h"

namespace platform {

void name_current_thread(std::string_view name) {
    // The kernel keeps 15 bytes of a thread name.
    std::string prefix(name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), prefix.c_str());
}

ThreadNameScope::ThreadNameScope(std::string_view name) {
    char previous[16];
    // If the name cannot be read, previous_ stays empty and the destructor leaves the new name in
    // place.
    if (::pthread_getname_np(::pthread_self(), previous, sizeof previous) == 0) previous_ = previous;
    name_current_thread(name);
}

ThreadNameScope::~ThreadNameScope() {
    if (previous_) name_current_thread(*previous_);
}

std::uint64_t current_thread_id() { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); }

bool only_thread() {
    // Every thread of the process is a directory there.
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return false;
    int threads = 0;
    // Skips "." and "..", which would add 2 to the count.
    while (const dirent* entry = ::readdir(tasks))
        if (entry->d_name[0] != '.') ++threads;
    ::closedir(tasks);
    return threads == 1;
}

unsigned processor_count() noexcept {
    cpu_set_t allowed;
    // A process pinned to 2 of 8 processors gets 2; if the call fails, the library's count serves,
    // its 0 (unknown) raised to 1.
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    const unsigned online = std::thread::hardware_concurrency();
    return online == 0 ? 1 : online;
}

}  // namespace platform
