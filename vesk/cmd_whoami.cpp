#include "vesk/commands.h"
#include "vesk/environment.h"
#include "vesk/io.h"

namespace vesk {

int run_whoami() {
    out("vesk " + std::string(version) + " (" + self_exe().string() + ")\n");
    return exit_ok;
}

}  // namespace vesk
