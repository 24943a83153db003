// A main of its own that prints before it hands over to the runner, through
// both the stream and the descriptor, as a suite that sets itself up
// verbosely does. Its cases must still be discovered and run.
#include <cstdio>
#include <iostream>

#include "runner/check.h"
#include "runner/main.h"
#include "runner/registry.h"

TESTRUN_CASE(adds_up) { CHECK_EQ(2 + 2, 4); }

TESTRUN_CASE(concatenates) { CHECK_EQ(std::string("a") + "b", "ab"); }

int main(int argc, char** argv) {
    std::cout << "setting up the suite's data\n" << std::flush;
    std::printf("# testrun-ctest 1\n");  // even a line that looks like a listing's start
    std::fflush(stdout);
    return runner::test_main(argc, argv);
}
