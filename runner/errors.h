// Errors that stop the runner before or during a run. The message goes to
// standard error as it is, and the status is 101.
#pragma once

#include <stdexcept>

namespace runner {

class RunStop : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace runner
