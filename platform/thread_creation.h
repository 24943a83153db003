// What a new thread inherits from the thread that creates it, however it is
// created (std::thread, a pool's own threads, a library's): for telling
// whose threads the process's threads are.
#pragma once

namespace platform {

// `capture` runs on the creating thread and returns what the new thread
// inherits (null for nothing); `adopt` runs first thing on the new thread,
// before its own function, and takes what `capture` returned; `discard`
// takes it back when the thread could not be created. None may throw.
struct ThreadInheritance {
    void* (*capture)() noexcept;
    void (*adopt)(void*) noexcept;
    void (*discard)(void*) noexcept;
};

// Installs `hooks` for every thread created from now on, for the rest of
// the process (once; later calls change nothing). Does nothing where the
// system or the build gives no way to see a thread's creation (Windows,
// builds under a sanitizer that watches thread creation itself).
void inherit_into_new_threads(const ThreadInheritance& hooks) noexcept;

}  // namespace platform
