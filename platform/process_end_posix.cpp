/*
 * Judges and words how a launched program ended on POSIX. A signalled result carries its signal
 * number negated in exit_code, so -11 stands for signal 11. The expected-ending texts need no
 * result, only the number asked for.
 */
#include "platform/process_end.h"

#include "platform/signals.h"

namespace platform {

namespace {

// "0xC0000005".
std::string hex_code(std::uint32_t code) {
    std::string text = "0x";
    // Goes from the top four bits down, so there are always eight digits: 0x1F gives "0x0000001F".
    for (int shift = 28; shift >= 0; shift -= 4) text += "0123456789ABCDEF"[(code >> shift) & 0xF];
    return text;
}

}  // namespace

std::string end_text(const SpawnResult& result) {
    if (auto abnormal = abnormal_end(result)) return *abnormal;
    return "exited with status " + std::to_string(result.exit_code);
}

bool exited_with(const SpawnResult& result, std::uint32_t status) {
    // The sign is tested before the cast, which would turn -1 into 4294967295.
    return !result.signalled && result.exit_code >= 0 && static_cast<std::uint32_t>(result.exit_code) == status;
}

bool ended_by_signal(const SpawnResult& result, int signal) { return result.signalled && -result.exit_code == signal; }

std::string signal_end_text(int signal) {
    return "killed by " + describe(Notice{Notice::Kind::crash, static_cast<unsigned>(signal), nullptr});
}

bool ended_by_exception(const SpawnResult&, std::uint32_t) { return false; }

// No name table here: the codes are Windows' own.
std::string exception_end_text(std::uint32_t code) { return "ended by exception " + hex_code(code); }

}  // namespace platform
