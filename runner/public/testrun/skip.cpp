#include "testrun/skip.h"

namespace runner {

void skip(std::string_view reason) { throw SkipCase{std::string(reason)}; }

}  // namespace runner
