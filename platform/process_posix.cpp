/*
 * Implements process identity, replacement, ending and fork tracking with POSIX calls. One
 * pthread_atfork child handler marks the child as forked and runs the registered hooks, unless
 * fork_of_the_runner has set runner_forking around its own fork. The first on_fork_child call
 * installs that handler, so forks before it go unnoticed.
 */
#include "platform/process.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/fork_posix.h"

extern char** environ;

namespace platform {

namespace {

constexpr int exit_hook_registrations = 4;

std::atomic<bool> forked{false};
// Set around a fork of the runner's own: its child is no fork of code under
// test.
std::atomic<bool> runner_forking{false};
std::mutex fork_hooks_mutex;
std::vector<void (*)()>* fork_hooks = new std::vector<void (*)()>;  // never destroyed: forks may follow exit

void run_fork_hooks() {
    if (runner_forking.load()) return;
    forked.store(true);
    // The child has only the forking thread: nobody else holds the lock.
    for (auto hook : *fork_hooks) hook();
}

}  // namespace

std::uint64_t process_id() noexcept { return static_cast<std::uint64_t>(::getpid()); }

bool process_alive(std::int64_t pid) noexcept {
    // Signal 0 only checks that the process exists; EPERM means it does but may not be signalled.
    // Zero and negative ids would address process groups.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

const char* const executable_suffix = "";

std::variant<int, std::string> replace_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                               const std::pair<std::string, std::string>& variable) {
    const std::string prefix = variable.first + "=";
    std::vector<std::string> env_strings;
    // Drops old entries of the variable, so the new value is the only one. The "=" in the prefix
    // keeps "AB=1" when "A" is set.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env_strings.emplace_back(*e);
    env_strings.push_back(prefix + variable.second);
    std::vector<char*> envp;
    // Pointers are taken only once env_strings is complete, as growing it could move the strings.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = program.native();
    std::vector<std::string> storage = args;
    std::vector<char*> argv{path.data()};
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execve(path.c_str(), argv.data(), envp.data());
    return std::string(std::strerror(errno));
}

void on_exit_request(void (*hook)()) {
    for (int i = 0; i < exit_hook_registrations; ++i) {
        std::atexit(hook);
        std::at_quick_exit(hook);
    }
}

void end_process(int status) noexcept { ::_exit(status); }

void end_own_process_group() noexcept {
    if (::getpgrp() == ::getpid()) ::kill(0, SIGKILL);
}

void on_fork_child(void (*hook)()) {
    static std::once_flag once;
    // Registered once only: each further registration would run the whole hook list again in every
    // child.
    std::call_once(once, [] { ::pthread_atfork(nullptr, nullptr, run_fork_hooks); });
    std::lock_guard lock(fork_hooks_mutex);
    fork_hooks->push_back(hook);
}

bool in_forked_child() noexcept { return forked.load(std::memory_order_relaxed); }

pid_t fork_of_the_runner() noexcept {
    // Set before the fork because the handler runs in the child before fork returns. The child
    // then clears its own copy, so its later forks count.
    runner_forking.store(true);
    const pid_t pid = ::fork();
    runner_forking.store(false);
    return pid;
}

}  // namespace platform
