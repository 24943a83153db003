#include <iostream>

#include "vesk/commands.h"
#include "vesk/environment.h"

namespace vesk {

int run_whoami() {
    std::cout << "vesk " << version << " (" << self_exe().string() << ")" << std::endl;
    return exit_ok;
}

}  // namespace vesk
