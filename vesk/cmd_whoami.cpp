#include "vesk/commands.h"
#include "vesk/environment.h"
#include "vesk/io.h"
#include "vesk/system.h"

namespace vesk {

int run_whoami() {
    out("vesk " + std::string(version) + " (" + sys::utf8(self_exe()) + ")\n");
    return exit_ok;
}

}  // namespace vesk
