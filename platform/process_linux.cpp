#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/fork_posix.h"
#include "platform/process.h"

namespace platform {

std::filesystem::path self_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

std::filesystem::path running_image() { return "/proc/self/exe"; }

namespace {

std::atomic<bool> parent_ended{false};

// What the process had before it was held to one processor. The process
// holds itself with only one thread, and its children inherit this.
bool held_to_one = false;
cpu_set_t processors_before_hold;

// The system tells of the parent's end once for every thread of the parent
// that ends (the children pass from one to the next): one request to end
// is made of it, as SIGTERM.
void on_parent_death(int) {
    if (!parent_ended.exchange(true)) ::kill(::getpid(), SIGTERM);
}

}  // namespace

void hold_to_this_processor() noexcept {
    const int here = ::sched_getcpu();
    if (here < 0 || here >= CPU_SETSIZE) return;
    if (::sched_getaffinity(0, sizeof processors_before_hold, &processors_before_hold) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(here, &one);
    held_to_one = ::sched_setaffinity(0, sizeof one, &one) == 0;
}

void give_back_the_processors() noexcept {
    if (held_to_one) ::sched_setaffinity(0, sizeof processors_before_hold, &processors_before_hold);
    held_to_one = false;
}

bool parent_has_ended() noexcept { return parent_ended.load(); }

int end_with_parent(std::uint64_t parent) noexcept {
    // A signal of its own, that nothing else sends.
    const int parent_death = SIGRTMAX;
    struct sigaction action {};
    action.sa_handler = on_parent_death;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(parent_death, &action, nullptr) != 0) return errno;
    if (::prctl(PR_SET_PDEATHSIG, parent_death) != 0) return errno;
    // The parent may have ended before the request took effect: then this
    // process was handed to another one already.
    return static_cast<std::uint64_t>(::getppid()) == parent ? 0 : ESRCH;
}

}  // namespace platform
