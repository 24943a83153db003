// The case table's spans point at the names in the suite's source, and every
// check stands at the line and column that failure reports quote.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace {

// A file that cannot be opened gives an empty list. Every lookup then returns "(outside)" and the
// comparisons fail with a readable message.
std::vector<std::string> source_lines() {
    std::ifstream in(SUITE_SOURCE);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Lines and columns count from one. Zero is ruled out before the subtractions, which would
// otherwise wrap around. The column just past the end is allowed and gives empty text: in a line
// of three characters, column 4 yields "" and column 5 yields "(outside)".
std::string at(const std::vector<std::string>& lines, std::size_t line, std::size_t col, std::size_t length) {
    if (line == 0 || line > lines.size() || col == 0 || lines[line - 1].size() < col - 1) return "(outside)";
    return lines[line - 1].substr(col - 1, length);
}

TEST(SourceLayout, ListedSpansPointAtTheNames) {
    // The runner's own listing reports the spans; read them back from it.
    std::string command = std::string("TESTRUN_EXPERIMENTAL=1 ") + SUITE_BINARY + " -X experimental --format json --list";
    // popen hands the text to the shell, which turns the leading assignment into an environment
    // variable for this one command.
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string listing;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) listing.append(buffer, n);
    // The output is read to its end first, so the child cannot block on a full pipe. Zero means
    // that it exited normally with status 0.
    ASSERT_EQ(::pclose(pipe), 0);

    auto lines = source_lines();
    std::istringstream events(listing);
    int discovered = 0;
    for (std::string event; std::getline(events, event);) {
        // The listing holds one event per line, and lines of other kinds are passed over.
        if (event.find("\"discovered\"") == std::string::npos) continue;
        ++discovered;
        auto field = [&](const std::string& key) {
            // The 4 covers the two quotes, the colon and the space around the key, so for
            // start_line the value begins 14 characters after the match. It ends at the next comma
            // or brace, so a value must contain neither, and the key must be present.
            auto at_key = event.find("\"" + key + "\": ") + key.size() + 4;
            return event.substr(at_key, event.find_first_of(",}", at_key) - at_key);
        };
        std::string name = field("name");
        // Strips the quotes: in "abc" with its quotes the closing one is at index 4, so three
        // characters are taken from index 1.
        name = name.substr(1, name.find('"', 1) - 1);
        std::size_t line = std::stoul(field("start_line"));
        std::size_t col = std::stoul(field("start_col"));
        EXPECT_EQ(field("source_path"), "\"tests/handoff_integration.cpp\"");
        EXPECT_EQ(col, 4u) << name;
        // The end column is exclusive: a name of ten characters that starts at column 4 ends at
        // 14.
        EXPECT_EQ(std::stoul(field("end_col")), col + name.size()) << name;
        EXPECT_EQ(at(lines, line, col, name.size()), name) << name << " at line " << line;
    }
    // Without this count, a listing with no matching events would pass, as the loop would check
    // nothing. It has to change along with the number of cases in the suite.
    EXPECT_EQ(discovered, 15);
}

// The steps whose failures the reports locate, by line and column.
TEST(SourceLayout, StepsStandAtTheirPositions) {
    // Adding or removing a line in the suite's source shifts the entries below it, which must then
    // be updated here.
    struct {
        std::size_t line, col;
        const char* step;
    } steps[] = {
        {23, 35, "UNWRAP("},  {26, 38, "UNWRAP("},  {29, 72, "UNWRAP("},  {39, 60, "UNWRAP("},
        {44, 6, "UNWRAP("},   {64, 36, "UNWRAP_SOME("}, {66, 32, "EXPECT_OK("}, {101, 6, "UNWRAP("},
        {102, 5, "CHECK_EQ("}, {110, 6, "UNWRAP("}, {111, 5, "CHECK_EQ("}, {117, 5, "CHECK"},
        {125, 5, "CHECK"},     {153, 10, "EXPECT_OK("}, {155, 5, "CHECK_EQ("}, {158, 5, "CHECK_MSG("},
        {163, 5, "CHECK_MSG("}, {168, 5, "CHECK_MSG("}, {183, 10, "EXPECT_OK("}, {185, 5, "CHECK_EQ("},
        {187, 5, "CHECK_MSG("}, {192, 5, "CHECK_MSG("}, {208, 10, "EXPECT_OK("}, {210, 5, "CHECK_EQ("},
        {212, 5, "CHECK_MSG("}, {226, 39, "UNWRAP("}, {235, 6, "UNWRAP("}, {240, 10, "EXPECT_OK("},
        {242, 5, "CHECK_EQ("}, {244, 5, "CHECK_MSG("}, {266, 37, "UNWRAP("}, {278, 6, "UNWRAP("},
        {285, 10, "EXPECT_OK("}, {291, 5, "CHECK_MSG("}, {300, 45, "UNWRAP_SOME("}, {303, 46, "UNWRAP_SOME("},
        {304, 5, "CHECK_MSG("}, {311, 5, "CHECK_MSG("}, {316, 5, "CHECK_MSG("}, {326, 5, "CHECK_MSG("},
        {353, 37, "UNWRAP("}, {363, 6, "UNWRAP("}, {369, 10, "EXPECT_OK("}, {376, 5, "CHECK_EQ("},
        {377, 5, "CHECK_MSG("}, {385, 5, "CHECK_MSG("}, {390, 5, "CHECK_MSG("}, {421, 32, "UNWRAP("},
        {424, 40, "UNWRAP("}, {434, 46, "UNWRAP("}, {460, 10, "EXPECT_OK("}, {462, 5, "CHECK_MSG("},
        {467, 5, "CHECK_EQ("}, {483, 10, "EXPECT_OK("}, {485, 5, "CHECK_MSG("}, {491, 5, "CHECK_NE("},
        {512, 56, "UNWRAP("}, {513, 56, "UNWRAP("}, {520, 10, "EXPECT_OK("}, {524, 5, "CHECK_NE("},
        {536, 5, "CHECK_MSG("}, {540, 5, "CHECK_MSG("}, {557, 37, "UNWRAP("}, {573, 10, "EXPECT_OK("},
        {579, 5, "CHECK_EQ("}, {588, 5, "CHECK_MSG("}, {596, 5, "CHECK_MSG("}, {620, 10, "EXPECT_OK("},
        {627, 5, "CHECK_EQ("}, {633, 5, "CHECK_MSG("}, {639, 5, "CHECK_MSG("}, {658, 44, "UNWRAP_SOME("},
        {662, 5, "CHECK_MSG("}, {675, 6, "UNWRAP("}, {680, 10, "EXPECT_OK("}, {683, 5, "CHECK_EQ("},
        {684, 5, "CHECK_MSG("},
    };
    auto lines = source_lines();
    for (const auto& s : steps) {
        std::string step = s.step;
        // Only as many characters as the step has are compared, so the entry "CHECK" would also
        // match CHECK_EQ. EXPECT carries on after a mismatch, so one run reports every step that
        // has moved.
        EXPECT_EQ(at(lines, s.line, s.col, step.size()), step) << "line " << s.line << ", column " << s.col;
    }
}

}  // namespace
