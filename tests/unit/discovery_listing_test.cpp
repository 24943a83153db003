// The listings of case discovery, as the executable writes them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runner/discovery_listing.h"

namespace {

using namespace runner;

// Writes the listing into a temporary file and reads it back.
std::string listing(const DiscoveryListing& request, const std::vector<TestCase>& cases,
                    std::vector<std::string>* notes = nullptr) {
    std::FILE* file = std::tmpfile();
    if (!file) {
        ADD_FAILURE() << "no temporary file";
        return {};
    }
    Output out(fileno(file), false);
    auto written = write_discovery_listing(request, cases, out);
    if (notes) *notes = written;
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
}

constexpr std::string_view slow_and_net[] = {"slow", "net"};

const std::vector<TestCase> cases = {
    {.name = "a;b", .source_path = "t/x.cpp", .start_line = 7, .kind = CaseKind::integration},
    {.name = "waits",
     .ignore = true,
     .ignore_message = "not\tyet",
     .kind = CaseKind::unit,
     .time_limit_seconds = 100,
     .tags = slow_and_net,
     .tag_count = 2,
     .serial = true,
     .exclusive_group = "port"},
};

TEST(DiscoveryListingForms, CasesForm) {
    DiscoveryListing request;
    request.form = DiscoveryListing::Form::cases;
    EXPECT_EQ(listing(request, cases),
              "testrun-cases 1\n"
              "case\tname=a;b\tignored=0\tignore_reason=\tfile=t/x.cpp\tline=7\tkind=integration\ttime_limit=0\ttags=\tserial=0\texclusive=\n"
              "case\tname=waits\tignored=1\tignore_reason=not\\tyet\tfile=\tline=0\tkind=unit\ttime_limit=100\ttags=slow,net\tserial=1\texclusive=port\n"
              "end 2\n");
}

// What CMake gave is copied as it is, before the case's own properties; a
// case without a source position gets no DEF_SOURCE_LINE, one without a
// time limit no TIMEOUT; a serial case is RUN_SERIAL, one of an exclusive
// group holds its RESOURCE_LOCK, and a case with tags has them as LABELS
// after those of every test.
TEST(DiscoveryListingForms, CtestForm) {
    DiscoveryListing request;
    request.form = DiscoveryListing::Form::ctest;
    request.test_prefix = "p.";
    request.command = "[==[exe]==] --exact --testrun-discovered --";
    request.properties = "[==[LABELS]==] [==[x]==]";
    request.labels = "x;";
    request.xml_output_dir = "/r";
    std::vector<std::string> notes;
    EXPECT_EQ(listing(request, cases, &notes),
              "# testrun-ctest 1\n"
              "add_test([=[p.a%3Bb]=] [==[exe]==] --exact --testrun-discovered "
              "[=[--testrun-junit-file=/r/p.a%3Bb.xml]=] -- [=[a%3Bb]=])\n"
              "set_tests_properties([=[p.a%3Bb]=] PROPERTIES [==[LABELS]==] [==[x]==] SKIP_RETURN_CODE 102 "
              "DEF_SOURCE_LINE [=[t/x.cpp:7]=])\n"
              "add_test([=[p.waits]=] [==[exe]==] --exact --testrun-discovered "
              "[=[--testrun-junit-file=/r/p.waits.xml]=] -- [=[waits]=])\n"
              "set_tests_properties([=[p.waits]=] PROPERTIES [==[LABELS]==] [==[x]==] SKIP_RETURN_CODE 102 "
              "TIMEOUT 110 RUN_SERIAL TRUE RESOURCE_LOCK [=[port]=] LABELS [=[x;slow;net]=])\n"
              "# end 2\n");
    EXPECT_EQ(notes, std::vector<std::string>{
                         "note: the case \"a;b\" is the CTest test \"p.a%3Bb\", since CTest cannot carry some of its "
                         "characters"});

    // Without properties or a report directory, neither appears.
    request.properties.clear();
    request.labels.clear();
    request.xml_output_dir.reset();
    EXPECT_EQ(listing(request, {cases[1]}),
              "# testrun-ctest 1\n"
              "add_test([=[p.waits]=] [==[exe]==] --exact --testrun-discovered -- [=[waits]=])\n"
              "set_tests_properties([=[p.waits]=] PROPERTIES SKIP_RETURN_CODE 102 TIMEOUT 110 RUN_SERIAL TRUE "
              "RESOURCE_LOCK [=[port]=] LABELS [=[slow;net]=])\n"
              "# end 1\n");
}

// A group's name stays one argument whatever it holds: it cannot end the
// property list or add a property of its own.
TEST(DiscoveryListingForms, CtestGroupIsQuoted) {
    DiscoveryListing request;
    request.form = DiscoveryListing::Form::ctest;
    request.command = "exe --";
    const std::vector<TestCase> hostile = {{.name = "a", .exclusive_group = "my port) LABELS injected"}};
    EXPECT_EQ(listing(request, hostile),
              "# testrun-ctest 1\n"
              "add_test([=[a]=] exe -- [=[a]=])\n"
              "set_tests_properties([=[a]=] PROPERTIES SKIP_RETURN_CODE 102 RESOURCE_LOCK [=[my port) LABELS "
              "injected]=])\n"
              "# end 1\n");
}

// A suffix after each name (and in its report file's name), the names in a
// variable, and the kind as a label when asked for.
TEST(DiscoveryListingForms, CtestSuffixListAndKindLabels) {
    const DiscoveryListing request{.form = DiscoveryListing::Form::ctest,
                                   .test_prefix = "p.",
                                   .test_suffix = "/s",
                                   .test_list = "my_TESTS",
                                   .labels = {},
                                   .kind_labels = true,
                                   .command = "exe --",
                                   .properties = {},
                                   .xml_output_dir = "/r",
                                   .file = {}};
    EXPECT_EQ(listing(request, cases),
              "# testrun-ctest 1\n"
              "add_test([=[p.a%3Bb/s]=] exe [=[--testrun-junit-file=/r/p.a%3Bb%2Fs.xml]=] -- [=[a%3Bb]=])\n"
              "set_tests_properties([=[p.a%3Bb/s]=] PROPERTIES SKIP_RETURN_CODE 102 DEF_SOURCE_LINE [=[t/x.cpp:7]=] "
              "LABELS [=[kind:integration]=])\n"
              "add_test([=[p.waits/s]=] exe [=[--testrun-junit-file=/r/p.waits%2Fs.xml]=] -- [=[waits]=])\n"
              "set_tests_properties([=[p.waits/s]=] PROPERTIES SKIP_RETURN_CODE 102 TIMEOUT 110 RUN_SERIAL TRUE "
              "RESOURCE_LOCK [=[port]=] LABELS [=[slow;net;kind:unit]=])\n"
              "set(my_TESTS [=[p.a%3Bb/s]=] [=[p.waits/s]=])\n"
              "# end 2\n");
}

// A case's time limit and a tenth of it, at least 5 s more.
TEST(DiscoveryListingForms, CtestTimeout) {
    struct {
        std::size_t limit, timeout;
    } cases[] = {{1, 6}, {40, 45}, {50, 55}, {60, 66}, {100, 110}, {3600, 3960}};
    for (const auto& c : cases) EXPECT_EQ(ctest_timeout_for(c.limit), c.timeout) << c.limit;
}

}  // namespace
