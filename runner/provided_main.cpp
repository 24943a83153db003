// The main() of the runner_main library, for executables whose cases are
// all registered with TESTRUN_CASE.
#include "runner/main.h"

int main(int argc, char** argv) { return runner::test_main(argc, argv); }
