// The vesk tool's commands and its answers to bad input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/command.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using support::Command;
using support::CommandResult;

class Vesk : public ::testing::Test {
protected:
    Vesk() : home_(std::get<support::ScratchDir>(support::ScratchDir::create())) {}
    Command vesk() const { return in_home(Command(VESK_EXE)); }
    // The command with this test's home and none of the hand-off switches.
    Command in_home(Command c) const {
        c.env("HOME", home_.path().string()).env("QEL_HOME", (home_.path() / ".qel").string());
        c.env("QEL_TRAMPOLINE_GUARD", "").env("VESK_UNDER_WRAPPER", "").env("VESK_HANDOFF_CHILD", "");
        return c;
    }
    CommandResult run(Command c) const { return std::get<CommandResult>(support::run(c)); }
    fs::path listener(const std::string& name) const { return home_.path() / ".qel" / "veskery" / name; }
    support::ScratchDir home_;
};

TEST_F(Vesk, BadInputIsAUsageError) {
    std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"list", "extra"},
        {"poll"},
        {"poll", "../x", "listen"},
        {"poll", "a/b", "listen"},
        {"poll", "..", "listen"},
        {"poll", "n", "speak"},
        {"poll", "n", "listen", "--pulse-interval"},
        {"poll", "n", "listen", "--pulse-interval", "0"},
        {"poll", "n", "listen", "--pulse-interval", "2x"},
        {"poll", "n", "listen", "--bogus"},
    };
    for (const auto& args : bad) {
        Command c = vesk();
        for (const auto& a : args) c.arg(a);
        CommandResult r = run(c);
        EXPECT_EQ(r.exit_code, 64) << (args.empty() ? "(none)" : args.back());
        EXPECT_TRUE(r.stderr_bytes.starts_with("vesk: ")) << r.stderr_bytes;
        EXPECT_EQ(std::count(r.stderr_bytes.begin(), r.stderr_bytes.end(), '\n'), 1);
    }
    EXPECT_FALSE(fs::exists(home_.path() / ".qel"));  // nothing written
}

// The usage text, the same under each of its three names (the golden file
// holds it byte for byte).
TEST_F(Vesk, HelpText) {
    std::ifstream golden(VESK_HELP_GOLDEN, std::ios::binary);
    const std::string expected(std::istreambuf_iterator<char>(golden), {});
    ASSERT_FALSE(expected.empty()) << VESK_HELP_GOLDEN;
    for (const char* name : {"--help", "-h", "help"}) {
        CommandResult r = run(vesk().arg(name));
        EXPECT_EQ(r.exit_code, 0) << name;
        EXPECT_EQ(r.stdout_bytes, expected) << name;
        EXPECT_EQ(r.stderr_bytes, "") << name;
    }
}

TEST_F(Vesk, ListShowsRegisteredVesks) {
    CommandResult empty = run(vesk().arg("list"));
    EXPECT_EQ(empty.exit_code, 0);
    EXPECT_EQ(empty.stderr_bytes, "No vesks.\n");
    fs::create_directories(listener("beta") / "inbox");
    fs::create_directories(listener("alpha") / "inbox");
    std::ofstream(listener("alpha") / "info.json") << R"({"pid":)" << ::getpid() << "}";
    CommandResult listed = run(vesk().arg("list"));
    EXPECT_EQ(listed.stdout_bytes, "alpha\tlistening (pid " + std::to_string(::getpid()) + ")\nbeta\tidle\n");
    EXPECT_EQ(listed.stderr_bytes, "");
}

TEST_F(Vesk, PollDeliversMessagesAndConsumesThem) {
    fs::create_directories(listener("n") / "inbox");
    std::ofstream(listener("n") / "inbox" / "b.msg") << "second";
    std::ofstream(listener("n") / "inbox" / "a.msg") << "first";
    CommandResult r = run(vesk().arg("poll").arg("n").arg("listen").arg("--once").arg("--pulse-interval").arg("1"));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.stdout_bytes, "[n] a: first\n[n] b: second\n");
    EXPECT_TRUE(fs::is_empty(listener("n") / "inbox"));
    EXPECT_TRUE(fs::exists(listener("n") / "delivered" / "a.msg"));  // moved, not lost
    EXPECT_FALSE(fs::exists(listener("n") / "ready"));               // unregistered on exit
}

TEST_F(Vesk, PollWithEmptyInboxPulses) {
    CommandResult r = run(vesk().arg("poll").arg("n").arg("listen").arg("--once").arg("--pulse-interval=1"));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.stdout_bytes, "PULSE_TRIGGER\n");
}

TEST_F(Vesk, DuplicateGuardAndHandoffChild) {
    fs::create_directories(listener("n") / "inbox");
    std::ofstream(listener("n") / "info.json") << R"({"vesk_id":"n","pid":)" << ::getpid() << "}";
    std::ofstream(listener("n") / "inbox" / "keep.msg") << "kept";
    Command poll = vesk().arg("poll").arg("n").arg("listen").arg("--once").arg("--pulse-interval").arg("1");
    CommandResult duplicate = run(poll);
    EXPECT_EQ(duplicate.exit_code, 1);
    EXPECT_NE(duplicate.stderr_bytes.find("DUPLICATE:"), std::string::npos);

    CommandResult child = run(poll.env("VESK_HANDOFF_CHILD", "1"));
    EXPECT_EQ(child.exit_code, 0);
    EXPECT_EQ(child.stdout_bytes, "[n] keep: kept\n");
    std::ifstream kept(listener("n") / "inbox" / "keep.msg");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");  // left in place, unchanged
}

// A listener in its plainest form is listed as listening once it is ready;
// stopped by SIGTERM while it waits for its next pulse (30 s by default),
// it leaves the registry as it found it and reports success. The shell
// starts it, waits for its readiness marker (at most about 30 s, less if it
// ends), lists it, stops it and prints its exit status.
TEST_F(Vesk, PollStoppedBySigtermUnregisters) {
    const std::string script =
        "\"$1\" poll n listen & listener=$!\n"
        "tries=0\n"
        "while [ ! -e \"$2/ready\" ] && kill -0 $listener 2>/dev/null; do\n"
        "  tries=$((tries + 1))\n"
        "  if [ $tries -gt 3000 ]; then kill -KILL $listener; echo never ready; exit 1; fi\n"
        "  sleep 0.01\n"
        "done\n"
        "[ \"$(\"$1\" list)\" = \"$(printf 'n\\tlistening (pid %s)' $listener)\" ] && echo listed\n"
        "kill -TERM $listener 2>/dev/null\n"
        "wait $listener\n"
        "echo \"exit $?\"\n";
    Command shell("/bin/sh");
    shell.arg("-c").arg(script).arg("sh").arg(VESK_EXE).arg(listener("n").string());
    CommandResult r = run(in_home(shell));
    EXPECT_EQ(r.stdout_bytes, "listed\nexit 0\n");  // and no pulse
    EXPECT_EQ(r.stderr_bytes, "");
    EXPECT_FALSE(fs::exists(listener("n") / "ready"));
    EXPECT_FALSE(fs::exists(listener("n") / "info.json"));
    EXPECT_TRUE(fs::exists(listener("n") / "inbox"));  // the mailbox stays
}

// A listener whose record cannot be written says so and fails, leaving no
// part of a record behind. Files may not grow at all here (the ignored
// signal turns the limit into a write error).
TEST_F(Vesk, PollThatCannotWriteItsRecordFails) {
    Command shell("/bin/sh");
    shell.arg("-c").arg("trap '' XFSZ; ulimit -f 0; exec \"$1\" poll n listen --once --pulse-interval 1");
    shell.arg("sh").arg(VESK_EXE);
    CommandResult r = run(in_home(shell));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.stderr_bytes, "vesk: cannot register the listener in " + listener("n").string() + "\n");
    EXPECT_EQ(r.stdout_bytes, "");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(listener("n"))) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"inbox"});
}

TEST_F(Vesk, StaleOrMalformedRecordIsNoListener) {
    fs::create_directories(listener("n") / "inbox");
    for (const char* record : {"{\"pid\":999999999}", "not json", "{\"pid\":\"12\"}"}) {
        std::ofstream(listener("n") / "info.json") << record;
        CommandResult r = run(vesk().arg("poll").arg("n").arg("listen").arg("--once").arg("--pulse-interval").arg("1"));
        EXPECT_EQ(r.exit_code, 0) << record;
    }
}

// Without the guard, a target whose own same-file check cannot tell it is the
// target would hand off again, endlessly.
TEST_F(Vesk, HandoffTargetSeesTheGuardExactlyOnce) {
    auto install = std::get<support::ScratchDir>(support::ScratchDir::create());
    std::ofstream(install.path() / "vesk") << "#!/bin/sh\nenv | grep -c '^QEL_TRAMPOLINE_GUARD='\nenv | grep -c '^QEL_TRAMPOLINE_GUARD=1$'\n";
    fs::permissions(install.path() / "vesk", fs::perms::owner_all);
    fs::create_directories(home_.path() / ".claude" / "plugins");
    std::ofstream(home_.path() / ".claude" / "plugins" / "installed_plugins.json")
        << R"({"plugins":{"qel@nolvex":[{"installPath":")" << install.path().string() << R"("}]}})";
    CommandResult r = run(vesk().arg("whoami"));
    EXPECT_EQ(r.exit_code, 0) << r.stderr_bytes;
    EXPECT_EQ(r.stdout_bytes, "1\n1\n");  // one entry, and it is "1"
}

// A NUL in the install path cannot name a file; the system would act on the
// part before it, which holds a real executable here.
TEST_F(Vesk, InstallPathWithNulIsNoHandoff) {
    auto install = std::get<support::ScratchDir>(support::ScratchDir::create());
    std::ofstream(install.path() / "vesk") << "#!/bin/sh\necho handed off\n";
    fs::permissions(install.path() / "vesk", fs::perms::owner_all);
    fs::create_directories(home_.path() / ".claude" / "plugins");
    std::ofstream(home_.path() / ".claude" / "plugins" / "installed_plugins.json")
        << R"({"plugins":{"qel@nolvex":[{"installPath":")" << (install.path() / "vesk").string() << R"(\u0000"}]}})";
    CommandResult r = run(vesk().arg("whoami"));
    EXPECT_EQ(r.stderr_bytes.find("HANDOFF"), std::string::npos) << r.stderr_bytes;
    EXPECT_EQ(r.stdout_bytes.find("handed off"), std::string::npos);
}

// `text` followed by spaces (JSON whitespace) up to `size` bytes.
std::string padded(std::string text, std::size_t size) {
    text.resize(size, ' ');
    return text;
}

// Each file the tool reads is accepted at exactly its size limit and refused
// one byte above it.
TEST_F(Vesk, ListenerRecordUpToItsSizeLimit) {
    constexpr std::size_t limit = 64 * 1024;
    const std::string pid = std::to_string(::getpid());
    fs::create_directories(listener("n") / "inbox");
    for (auto [size, state] : {std::pair{limit, "listening (pid " + pid + ")"}, std::pair{limit + 1, std::string("idle")}}) {
        std::ofstream(listener("n") / "info.json", std::ios::binary) << padded(R"({"pid":)" + pid + "}", size);
        CommandResult r = run(vesk().arg("list"));
        EXPECT_EQ(r.stdout_bytes, "n\t" + state + "\n") << size << " bytes";
    }
}

TEST_F(Vesk, MessageUpToItsSizeLimit) {
    constexpr std::size_t limit = 16 * 1024 * 1024;
    for (std::size_t size : {limit, limit + 1}) {
        fs::create_directories(listener("n") / "inbox");
        std::ofstream(listener("n") / "inbox" / "big.msg", std::ios::binary) << std::string(size, 'm');
        CommandResult r = run(vesk().arg("poll").arg("n").arg("listen").arg("--once").arg("--pulse-interval").arg("1"));
        EXPECT_EQ(r.exit_code, 0);
        if (size == limit) {
            EXPECT_EQ(r.stdout_bytes, "[n] big: " + std::string(size, 'm') + "\n");
            EXPECT_EQ(r.stderr_bytes, "");
        } else {
            EXPECT_EQ(r.stdout_bytes, "");
            EXPECT_EQ(r.stderr_bytes, "vesk: cannot read " + (listener("n") / "inbox" / "big.msg").string() + "\n");
        }
        fs::remove_all(listener("n"));
    }
}

TEST_F(Vesk, ManifestUpToItsSizeLimit) {
    constexpr std::size_t limit = 16 * 1024 * 1024;
    auto install = std::get<support::ScratchDir>(support::ScratchDir::create());
    std::ofstream(install.path() / "vesk") << "#!/bin/sh\necho handed off\n";
    fs::permissions(install.path() / "vesk", fs::perms::owner_all);
    fs::create_directories(home_.path() / ".claude" / "plugins");
    const std::string manifest = R"({"plugins":{"qel@nolvex":[{"installPath":")" + install.path().string() + R"("}]}})";
    for (auto [size, handed_off] : {std::pair{limit, true}, std::pair{limit + 1, false}}) {
        std::ofstream(home_.path() / ".claude" / "plugins" / "installed_plugins.json", std::ios::binary)
            << padded(manifest, size);
        CommandResult r = run(vesk().arg("whoami"));
        EXPECT_EQ(r.exit_code, 0) << size << " bytes: " << r.stderr_bytes;
        EXPECT_EQ(r.stdout_bytes == "handed off\n", handed_off) << size << " bytes: " << r.stdout_bytes;
        EXPECT_EQ(r.stderr_bytes.starts_with("HANDOFF: trampoline -> "), handed_off) << size << " bytes";
    }
}

TEST_F(Vesk, ExecFailureIsReported) {
    // A target that passes the checks but cannot be executed by the kernel.
    auto install = std::get<support::ScratchDir>(support::ScratchDir::create());
    std::ofstream(install.path() / "vesk") << "#!/nonexistent/interpreter\n";
    fs::permissions(install.path() / "vesk", fs::perms::owner_all);
    fs::create_directories(home_.path() / ".claude" / "plugins");
    std::ofstream(home_.path() / ".claude" / "plugins" / "installed_plugins.json")
        << R"({"plugins":{"qel@nolvex":[{"installPath":")" << install.path().string() << R"("}]}})";
    CommandResult r = run(vesk().arg("whoami"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.stderr_bytes.find("HANDOFF: trampoline -> " + (install.path() / "vesk").string()), std::string::npos);
    EXPECT_NE(r.stderr_bytes.find("trampoline exec failed: "), std::string::npos);
}

}  // namespace
