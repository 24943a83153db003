// The tool's commands; each returns the process exit status.
#pragma once

#include "vesk/command_line.h"

namespace vesk {

int run_help();
int run_whoami();
int run_list();
int run_poll(const PollCommand& poll);

// The usage text printed by --help.
extern const char* const help_text;

}  // namespace vesk
