// The fixtures of the integration suite, checked byte for byte. The suite's
// source is compiled into this test so its fixtures can be called directly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "runner/case_context.h"

// The suite's source defines its own main. Renaming it for the length of the include keeps it from
// becoming this program's entry point.
#define main handoff_integration_main
#include "tests/handoff_integration.cpp"
#undef main

namespace {

// Binary mode keeps line endings as stored, which the byte comparisons need. A file that can't be
// opened reads as an empty string.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Paths are taken relative to the root, so the varying directory name drops out, and the set hides
// the order of iteration. Comparing whole sets also catches an entry that should not be there.
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        entries.insert(fs::relative(entry.path(), root).string());
    return entries;
}

TEST(MakeHome, LaysOutTheHostFilesOnly) {
    ScratchDir home = make_home(std::nullopt);
    // With no manifest given, the plugins directory exists but stays empty.
    EXPECT_EQ(tree(home.path()), (std::set<std::string>{".claude", ".claude/plugins", ".claude/settings.json",
                                                         ".claude/LIVE_AGENT_IDS.json"}));
    const std::string tool = VESK_EXE;
    EXPECT_EQ(read(home.path() / ".claude" / "settings.json"),
              R"({"env":{"VESK":")" + tool + R"(","LIVE":")" + tool + R"( live"},"hooks":{}})");
    EXPECT_EQ(read(home.path() / ".claude" / "LIVE_AGENT_IDS.json"), R"({"ids":[],"last_used":""})");
    EXPECT_EQ(read(home.path() / ".claude" / "LIVE_AGENT_IDS.json").size(), 25u);
}

TEST(MakeHome, WritesTheManifestUnchecked) {
    // The text goes to disk without being parsed, so a case can set up a broken manifest.
    ScratchDir home = make_home(std::string("NOT JSON"));
    EXPECT_EQ(read(home.path() / ".claude" / "plugins" / "installed_plugins.json"), "NOT JSON");
}

TEST(MakeHome, RemovedWhenTheCaseUnwinds) {
    fs::path seen;
    runner::CaptureBuffer sink;
    {
        // The context and scope stand outside the try block, so they outlive the home, which is
        // destroyed while the failure thrown by CHECK unwinds.
        runner::CaseContext context{"removed_when_the_case_unwinds", &sink};
        runner::CaseScope scope(context);
        try {
            ScratchDir home = make_home(std::nullopt);
            seen = home.path();
            CHECK(false);
        } catch (const runner::CheckFailure&) {
        }
    }
    // exists() is false for an empty path, so without this assertion the last check would pass
    // even if no home had been made.
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(fs::exists(seen));
}

// Text that doesn't parse and a manifest without a path both give nullopt. The path is copied
// because the extracted one points into the parsed tree, which ends with this function.
std::optional<std::string> install_path_of(const std::string& manifest) {
    auto parsed = handoff::json::parse(manifest);
    auto* value = std::get_if<handoff::json::Value>(&parsed);
    if (!value) return std::nullopt;
    auto path = handoff::extract_install_path(*value);
    return path ? std::optional<std::string>(*path) : std::nullopt;
}

// Homes and install directories sit in a shared directory: another user
// must not be able to plant an executable in them, whatever the umask.
TEST(ScratchDirs, PrivateWhateverTheUmask) {
    // A zero umask masks no permission bits, so the mode 0700 checked below must come from the
    // creation itself. The old umask returns before the assertion, since a failed ASSERT leaves
    // the test at once and would keep zero for the whole process.
    mode_t previous = ::umask(0);
    auto made = ScratchDir::create();
    ::umask(previous);
    ASSERT_TRUE(std::holds_alternative<ScratchDir>(made));
    EXPECT_EQ(fs::status(std::get<ScratchDir>(made).path()).permissions(), fs::perms::owner_all);
}

TEST(ManifestJson, DoublesBackslashesAndRoundTrips) {
    const std::string dir = R"(C:\work\tmp\.tmpAbCdEf)";  // 22 characters, 3 backslashes
    const std::string text = manifest_json(dir);
    // The fixed text takes 97 characters; the path adds 22, and its three doubled backslashes add
    // 3 more: 97 + 25 = 122.
    EXPECT_EQ(text.size(), 122u);
    EXPECT_NE(text.find(R"("installPath":"C:\\work\\tmp\\.tmpAbCdEf")"), std::string::npos);
    EXPECT_EQ(install_path_of(text), dir);

    const std::string slashes = "/tmp/.tmpAbCdEf";
    EXPECT_EQ(manifest_json(slashes), R"({"version":2,"plugins":{"qel@nolvex":[{"installPath":"/tmp/.tmpAbCdEf",)"
                                      R"("version":"test-bin-b","scope":"user"}]}})");
}

// Quotes and control characters are escaped too, so such a path still
// gives a manifest that names it.
TEST(ManifestJson, PathsWithQuotesOrControlsStayJson) {
    // The hex escape in the last path ends before the x, which is no hex digit, so the path holds
    // byte 1 followed by a letter.
    for (std::string dir : {std::string("/tmp/a\"b"), std::string("/tmp/tab\there"), std::string("/tmp/\x01x")})
        EXPECT_EQ(install_path_of(manifest_json(dir)), dir) << dir;
}

TEST(CopyTestBinary, ReplacesAnEarlierCopy) {
    auto dir = std::get<ScratchDir>(ScratchDir::create());
    // The temporary stream closes at the end of this statement, so the stale bytes are on disk
    // before the copy has to replace them.
    std::ofstream(dir.path() / fs::path(VESK_EXE).filename()) << "stale";
    const fs::path copy = copy_test_binary(dir.path());
    EXPECT_EQ(copy, dir.path() / fs::path(VESK_EXE).filename());
    EXPECT_EQ(read(copy), read(VESK_EXE));
    EXPECT_EQ(copy_test_binary(dir.path()), copy);
}

TEST(MakeListener, RecordBytesAndRepeatedCalls) {
    ScratchDir home = make_home(std::nullopt);
    const fs::path dir = make_listener(home.path(), "dup-bypass-test");
    EXPECT_EQ(dir, home.path() / ".qel" / "veskery" / "dup-bypass-test");
    // The record carries this test's own process id, which belongs to a live process as long as
    // the test runs.
    EXPECT_EQ(read(dir / "info.json"), R"({"vesk_id":"dup-bypass-test","started":"2026-04-19T00:00:00Z","mode":"listen","pid":)" +
                                           std::to_string(::getpid()) + R"(,"session_id":"test","state":"listener"})");
    EXPECT_EQ(read(dir / "ready"), "");
    // A message placed between the two calls shows that the second call keeps the inbox. The
    // stream creates no directories, so the first call must have made it.
    std::ofstream(dir / "inbox" / "kept.msg") << "kept";
    EXPECT_EQ(make_listener(home.path(), "dup-bypass-test"), dir);
    EXPECT_EQ(read(dir / "inbox" / "kept.msg"), "kept");
}

TEST(VeskCommand, PointsTheToolAtTheHome) {
    Command command = vesk_command("/h");
    EXPECT_EQ(command.program(), fs::path(VESK_EXE));
    EXPECT_TRUE(command.args().empty());
    using Env = std::vector<std::pair<std::string, std::string>>;
    // Comparing vectors fixes the order of the overrides as well as their values. The command is
    // only built, never run, so /h need not exist.
    EXPECT_EQ(command.env_overrides(), (Env{{"HOME", "/h"}, {"USERPROFILE", "/h"}, {"QEL_HOME", "/h/.qel"}}));
}

}  // namespace
