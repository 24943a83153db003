/*
 * Prints the tool's version and the running executable's path on one line.
 */
#include "vesk/commands.h"
#include "vesk/locations.h"
#include "vesk/raw_io.h"
#include "platform/text.h"

namespace vesk {

int run_whoami() {
    out("vesk " + std::string(version) + " (" + platform::utf8_of(self_executable()) + ")\n");
    return exit_ok;
}

}  // namespace vesk
