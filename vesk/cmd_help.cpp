/*
 * Holds the usage text and the command that prints it to standard output. The text is one fixed
 * literal, so a change to the options, the 30-second default pulse or the exit statuses in
 * command_line.h has to be repeated here by hand.
 */
#include "vesk/commands.h"
#include "vesk/raw_io.h"

namespace vesk {

// The extern declaration in commands.h gives this constant external linkage; without that include,
// a const at namespace scope would be private to this file.
const char* const help_text =
    "Zevudod vesk messaging\n"
    "\n"
    "Usage: vesk COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  whoami                 Show which vesk executable is running\n"
    "  list                   List the vesks registered under QEL_HOME/veskery\n"
    "  poll NAME listen [--once] [--psyche] [--pulse-interval SECONDS]\n"
    "                         Listen for NAME: print and collect the messages\n"
    "                         waiting in its inbox; with an empty inbox, wait one\n"
    "                         pulse (default 30 seconds) and print PULSE_TRIGGER.\n"
    "                         --once stops after one round; --psyche records the\n"
    "                         listener as a psyche listener.\n"
    "  --help                 Show this help\n"
    "\n"
    "Environment:\n"
    "  HOME                   home of the host's plugin manifest (.claude/plugins)\n"
    "  QEL_HOME               mailbox home (default HOME/.qel)\n"
    "  VESK_HANDOFF_CHILD=1   this run takes over from a listener after a hand-off\n"
    "  VESK_UNDER_WRAPPER=1   leave a pending hand-off to the wrapper (exit 2)\n"
    "  QEL_TRAMPOLINE_GUARD=1 never hand off to another copy\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 hand-off deferred, 64 usage error.\n";

int run_help() {
    out(help_text);
    return exit_ok;
}

}  // namespace vesk
