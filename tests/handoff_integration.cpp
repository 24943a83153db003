// Integration cases for the vesk tool and the handoff library.
//
// Failure reports quote the line and column of each case's name and of each
// step, so cases and steps stand at fixed places in this file; some
// continuation lines are indented to put their step at its column.
#include "tests/support/suite.h"

namespace fs = std::filesystem;
using support::Command;
using support::CommandResult;
using support::ScratchDir;

namespace {

// The tool under test, fixed when this program is built.
const fs::path vesk_exe = VESK_EXE;

// An isolated home for the tool, with the host's files below ".claude": the
// plugin manifest when a text is given, the host settings and the live-agent
// ids. Releasing the handle removes the home.
ScratchDir make_home(const std::optional<std::string>& manifest) {

    ScratchDir home_scratch_dir = UNWRAP(ScratchDir::create());
    const fs::path& home = home_scratch_dir.path();

    const fs::path host_plugin_dir = UNWRAP(support::create_directories(home / ".claude" / "plugins"));
    if (manifest) {
        const fs::path manifest_file = host_plugin_dir / "installed_plugins.json";
                                                                       UNWRAP(support::write_file(manifest_file, *manifest));
    }

    // The settings name the tool by its path with forward slashes only.
    std::string tool = support::utf8(vesk_exe);
    std::replace(tool.begin(), tool.end(), '\\', '/');
    const std::string settings = "{\"env\":{\"VESK\":\"" + tool + "\",\"LIVE\":\"" + tool + " live\"},\"hooks\":{}}";
    const fs::path settings_file = home / ".claude" / "settings.json";


                                                           UNWRAP(support::write_file(settings_file, settings));

    const std::string live_agent_ids = R"({"ids":[],"last_used":""})";
    const fs::path live_agent_ids_file = home / ".claude" / "LIVE_AGENT_IDS.json";

     UNWRAP(support::write_file(live_agent_ids_file, live_agent_ids));
    return home_scratch_dir;
}

// Puts a byte-for-byte copy of the tool into `dir`, under the tool's own
// file name, and returns its path.
fs::path copy_test_binary(const fs::path& dir) {
    const fs::path file_name =












                                   UNWRAP_SOME(support::file_name_of(vesk_exe));
    const fs::path destination = dir / file_name;
    const fs::path copy_path = EXPECT_OK(support::copy_file(vesk_exe, destination), "failed to copy test binary");
    return copy_path;
}

// The text of a plugin manifest whose single "qel@nolvex" install record
// names `dir`. Backslashes are doubled; quotes and control characters, which
// no ordinary path holds, are escaped too so the text is always JSON.
std::string manifest_json(const fs::path& dir) {
    std::string install_path;
    for (char c : support::lossy_text(dir)) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') install_path += '\\';
        install_path += byte < 0x20 ? std::string("\\u00") + "0123456789abcdef"[byte >> 4] + "0123456789abcdef"[byte & 0xF]
                                    : std::string(1, c);
    }
    return R"({"version":2,"plugins":{"qel@nolvex":[{"installPath":")" + install_path +
           R"(","version":"test-bin-b","scope":"user"}]}})";
}

// A command for the tool that sees `home` as the user's home and its
// ".qel" as the qel home.
Command vesk_command(const fs::path& home) {
    Command command(vesk_exe);
    command.env("HOME", support::utf8(home)).env("USERPROFILE", support::utf8(home)).env("QEL_HOME", support::utf8(home / ".qel"));
    return command;
}





TC(extract_from_valid_manifest) {
    constexpr std::string_view manifest_text =
        R"({"version":2,"plugins":{"qel@nolvex":[{"installPath":"/path/to/qel","version":"1.8.5"}]}})";
    const handoff::json::Value manifest =
     UNWRAP(handoff::json::parse(manifest_text));
    CHECK_EQ(handoff::extract_install_path(manifest), std::optional<std::string_view>("/path/to/qel"));
}


TC(extract_from_missing_plugin) {
    constexpr std::string_view manifest_text = R"({"version":2,"plugins":{"other@mp":[{"installPath":"/x"}]}})";
    // The record of another plugin must not be used.
    const handoff::json::Value manifest =
     UNWRAP(handoff::json::parse(manifest_text));
    CHECK_EQ(handoff::extract_install_path(manifest), std::optional<std::string_view>());
}

// Equal paths are the same file without a look at the disk.
TC(is_same_file_literal_path_equality) {
    const fs::path p("/some/path/vesk.exe");
    CHECK_MSG(handoff::is_same_file(p, p), "assertion failed: handoff::is_same_file(&p, &p)");
}

// Two paths that do not exist are never the same file.
TC(is_same_file_nonexistent_pair_returns_false) {
    const fs::path a("/nonexistent/a/vesk.exe");
    const fs::path b("/nonexistent/b/vesk.exe");

    CHECK_MSG(!handoff::is_same_file(a, b), "assertion failed: !handoff::is_same_file(&a, &b)");
}

// The decoded standard error and output of a run.
std::string err_text(const CommandResult& result) { return runner::decode_utf8_lossy(result.stderr_bytes); }
std::string out_text(const CommandResult& result) { return runner::decode_utf8_lossy(result.stdout_bytes); }

// Pass-through: without anything to hand off to, `vesk list` does its own
// work, exits 0 and prints no hand-off marker.

// With no manifest at all, the empty mailbox is reported.








TC(handoff_none_when_manifest_missing_passes_through) {
    const ScratchDir home = make_home(std::nullopt);
    Command command = vesk_command(home.path());
    command.arg("list");

    const CommandResult output =



         EXPECT_OK(support::run(command), "failed to run vesk list");
    const std::string err = err_text(output);
    CHECK_EQ(output.exit_code, 0);


    CHECK_MSG(!contains(err, "trampoline"), "no trampoline output expected with missing manifest, got: ", err);




    CHECK_MSG(!contains(err, "HANDOFF:"), "no HANDOFF marker expected with missing manifest, got: ", err);




    CHECK_MSG(contains(err, "No vesks."), "expected 'No vesks.' in stderr, got: ", err);
}

// A manifest that is not JSON counts as no manifest.




TC(handoff_none_when_manifest_malformed_passes_through) {
    const ScratchDir home = make_home(std::string("NOT JSON"));
    Command command = vesk_command(home.path());
    command.arg("list");
    const CommandResult output =


         EXPECT_OK(support::run(command), "failed to run vesk list");
    const std::string err = err_text(output);
    CHECK_EQ(output.exit_code, 0);

    CHECK_MSG(!contains(err, "trampoline"), "malformed manifest must not produce trampoline output, got: ", err);




    CHECK_MSG(!contains(err, "HANDOFF:"), "no HANDOFF marker expected with malformed manifest, got: ", err);
}

// Only the "qel@nolvex" key counts.




TC(handoff_none_when_qel_nolvex_missing) {
    const ScratchDir home = make_home(std::string(R"({"version":2,"plugins":{"other@mp":[{"installPath":"/x"}]}})"));
    Command command = vesk_command(home.path());
    command.arg("list");
    const CommandResult output =



         EXPECT_OK(support::run(command), "failed to run vesk list");
    const std::string err = err_text(output);
    CHECK_EQ(output.exit_code, 0);

    CHECK_MSG(!contains(err, "HANDOFF:"), "no HANDOFF marker expected with missing qel@nolvex, got: ", err);
}

// An install directory without the tool's executable offers nothing.




TC(handoff_none_when_installpath_has_no_binary) {
    const ScratchDir home = make_home(std::nullopt);




    const fs::path install_dir_path = UNWRAP(support::create_directories(home.path() / "empty_install_dir"));
    const std::string manifest = manifest_json(install_dir_path);
    const fs::path manifest_file = home.path() / ".claude" / "plugins" / "installed_plugins.json";






     UNWRAP(support::write_file(manifest_file, manifest));
    Command command = vesk_command(home.path());
    command.arg("list");
    const CommandResult output =

         EXPECT_OK(support::run(command), "failed to run vesk list");
    const std::string err = err_text(output);
    CHECK_EQ(output.exit_code, 0);

    CHECK_MSG(!contains(err, "HANDOFF:"), "no HANDOFF marker expected when installPath has no vesk.exe, got: ", err);
}

// Trampoline: a manifest that names a directory holding another copy of the
// tool makes the tool hand off to that copy, unless the guard is set.

// The copy runs in place of the launched tool and names itself.

TC(trampoline_forwards_to_new_binary) {
    const ScratchDir home = make_home(std::nullopt);












    const ScratchDir binary_b_dir = UNWRAP(ScratchDir::create());
    const fs::path binary_b = copy_test_binary(binary_b_dir.path());
    const std::string manifest = manifest_json(binary_b_dir.path());
    const fs::path manifest_file = home.path() / ".claude" / "plugins" / "installed_plugins.json";








     UNWRAP(support::write_file(manifest_file, manifest));

    Command command = vesk_command(home.path());
    command.arg("whoami");
    const CommandResult output =


         EXPECT_OK(support::run(command), "failed to run vesk whoami");
    const std::string err = err_text(output);
    const std::string out = out_text(output);



    CHECK_MSG(contains(err, "HANDOFF: trampoline ->"),
              "expected 'HANDOFF: trampoline ->' marker proving exec happened; got stderr='", err, "' stdout='", out,
              "'");

    // The marker names the copy: by its file name, or at least its directory.
    const std::string binary_b_dir_text = support::lossy_text(



                                            UNWRAP_SOME(support::parent_of(binary_b)));
    const std::string binary_b_name_text = support::lossy_text(

                                             UNWRAP_SOME(support::file_name_of(binary_b)));
    CHECK_MSG(contains(err, binary_b_name_text) || contains(err, binary_b_dir_text),
              "HANDOFF marker should reference binary_b's path; got stderr='", err, "'");





    CHECK_MSG(!contains(err, "trampoline exec failed"), "trampoline should succeed, stderr: ", err);




    CHECK_MSG(!contains(err, "trampoline spawn failed"), "trampoline should succeed, stderr: ", err);

    // The copy's own result: whoami succeeds, or fails for want of a
    // registered identity.






    CHECK_MSG(output.exit_code == 0 || output.exit_code == 1, "exit code ", output.exit_code,
              " unexpected; stderr: ", err, "; stdout: ", out);
}

// With the guard set the tool never hands off, even with a copy on offer.








TC(trampoline_guard_breaks_infinite_loop) {
    const ScratchDir home = make_home(std::nullopt);












    const ScratchDir binary_b_dir = UNWRAP(ScratchDir::create());
    copy_test_binary(binary_b_dir.path());
    const std::string manifest = manifest_json(binary_b_dir.path());
    const fs::path manifest_file = home.path() / ".claude" / "plugins" / "installed_plugins.json";






     UNWRAP(support::write_file(manifest_file, manifest));
    Command command = vesk_command(home.path());
    command.env("QEL_TRAMPOLINE_GUARD", "1").arg("--help");
    const CommandResult output =


         EXPECT_OK(support::run(command), "failed to run vesk --help");
    const std::string err = err_text(output);
    const std::string out = out_text(output);
    const std::string combined = out + "\n" + err;



    CHECK_EQ(output.exit_code, 0);
    CHECK_MSG(contains(combined, "Zevudod vesk messaging"), "expected help banner, got stdout='", out, "' stderr='",
              err, "'");






    CHECK_MSG(!contains(err, "HANDOFF: trampoline ->"), "HANDOFF marker must not appear when guard is set, got stderr: ",
              err);



    CHECK_MSG(!contains(err, "trampoline"), "trampoline should be guarded, got stderr: ", err);
}

// Registers a live listener for `name` in the isolated home: the inbox, the
// readiness marker and a record whose process is this test program, which
// lives as long as any case runs. Returns the listener directory.
fs::path make_listener(const fs::path& home, const std::string& name) {
    const fs::path qel_home = home / ".qel";
    const fs::path mailbox_root = qel_home / "veskery";
    const fs::path listener_dir = mailbox_root / name;
    const fs::path inbox = listener_dir / "inbox";




















    const fs::path inbox_dir = UNWRAP(support::create_directories(inbox));
    static_cast<void>(inbox_dir);
    const fs::path ready_marker = listener_dir / "ready";
                                       UNWRAP(support::write_file(ready_marker, ""));

    const std::string pid = std::to_string(platform::process_id());
    const std::string record = R"({"vesk_id":")" + name +
                               R"(","started":"2026-04-19T00:00:00Z","mode":"listen","pid":)" + pid +
                               R"(,"session_id":"test","state":"listener"})";

    const fs::path record_file = listener_dir / "info.json";


                                             UNWRAP(support::write_file(record_file, record));
    return listener_dir;
}

// Hand-off child: the child of a hand-off starts while the listener it takes
// over from is still registered; the duplicate guard lets it through.
TC(handoff_child_env_bypasses_duplicate_guard) {
    const std::string name = "dup-bypass-test";

    // Control run: without the marker, the live listener is a duplicate.
    const ScratchDir home_a = make_home(std::nullopt);
    make_listener(home_a.path(), name);
    Command control = vesk_command(home_a.path());
    control.arg("poll").arg(name).arg("listen").arg("--once").arg("--pulse-interval").arg("2");
    const CommandResult control_output =











         EXPECT_OK(support::run(control), "failed to run control vesk poll");
    const std::string control_err = err_text(control_output);
    CHECK_MSG(contains(control_err, "DUPLICATE:"), "control run must emit DUPLICATE (validates guard works); got: ",
              control_err);



    CHECK_EQ(control_output.exit_code, 1, "control run must exit 1 on DUPLICATE");

    // Fix run: the same scene in a fresh home, as a hand-off child.
    const ScratchDir home_b = make_home(std::nullopt);
    make_listener(home_b.path(), name);
    Command fix = vesk_command(home_b.path());
    fix.env("VESK_HANDOFF_CHILD", "1");
    fix.arg("poll").arg(name).arg("listen").arg("--once").arg("--pulse-interval").arg("2");
    const CommandResult fix_output =







         EXPECT_OK(support::run(fix), "failed to run fix vesk poll");
    const std::string fix_err = err_text(fix_output);
    CHECK_MSG(!contains(fix_err, "DUPLICATE:"), "with VESK_HANDOFF_CHILD=1, DUPLICATE must NOT appear; got: ",
              fix_err);




    CHECK_NE(fix_output.exit_code, 1, "with bypass, exit must not be 1 (DUPLICATE); got code=", fix_output.exit_code,
             " stderr=", fix_err);
}

// A hand-off child polling as an existing listener leaves its messages.



TC(handoff_child_does_not_wipe_inbox) {
    const std::string name = "inbox-preserve-test";
    const ScratchDir home = make_home(std::nullopt);
    const fs::path listener_dir = make_listener(home.path(), name);
    const fs::path inbox = listener_dir / "inbox";
    const fs::path foo = inbox / "foo.msg";
    const fs::path bar = inbox / "bar.msg";






    [[maybe_unused]] const std::monostate foo_stored = UNWRAP(support::write_file(foo, "hello from foo"));
    [[maybe_unused]] const std::monostate bar_stored = UNWRAP(support::write_file(bar, "hello from bar"));
    Command command = vesk_command(home.path());
    command.env("VESK_HANDOFF_CHILD", "1");
    command.arg("poll").arg(name).arg("listen").arg("--once").arg("--pulse-interval").arg("2");
    const CommandResult output =


         EXPECT_OK(support::run(command), "failed to run vesk poll");
    const std::string err = err_text(output);


    CHECK_NE(output.exit_code, 1, "exit code must not be 1 — bypass may have failed; stderr: ", err);











    CHECK_MSG(support::exists(foo), "inbox/foo.msg must survive handoff child spawn (no --setup in argv)");



    CHECK_MSG(support::exists(bar), "inbox/bar.msg must survive handoff child spawn (no --setup in argv)");
}

// Under a wrapper, a pending hand-off is left to the wrapper: exit 2.



TC(under_wrapper_env_causes_exit_2_and_defer_tag) {
    const std::string name = "under-wrap-defer-test";








    const ScratchDir install_root = UNWRAP(ScratchDir::create());
    copy_test_binary(install_root.path());
    const ScratchDir home = make_home(manifest_json(install_root.path()));
    Command command = vesk_command(home.path());
    command.env("VESK_UNDER_WRAPPER", "1").env("QEL_TRAMPOLINE_GUARD", "1");
    command.arg("poll").arg(name).arg("listen").arg("--once").arg("--psyche").arg("--pulse-interval").arg("5");
    const CommandResult output =









         EXPECT_OK(support::run(command), "failed to run vesk poll");
    const std::string err = err_text(output);
    const std::string out = out_text(output);



    CHECK_EQ(output.exit_code, 2, "exit code must be 2 for HANDOFF_DEFER; stderr='", err, "' stdout='", out, "'");

    const std::string defer_marker = "HANDOFF_DEFER:" + name;






    CHECK_MSG(contains(err, defer_marker), "stderr must contain '", defer_marker, "'; got: ", err);

    const std::string relay_marker = "HANDOFF:" + name + " target=";





    CHECK_MSG(!contains(err, relay_marker), "stderr must NOT contain stdio-relay 'HANDOFF:", name, " target='; got: ", err);
}

// Under a wrapper with nothing pending, the tool polls as usual.






TC(under_wrapper_env_without_handoff_polls_normally) {
    const std::string name = "under-wrap-no-handoff-test";
    const ScratchDir home = make_home(std::nullopt);
    Command command = vesk_command(home.path());
    command.env("VESK_UNDER_WRAPPER", "1");
    command.arg("poll").arg(name).arg("listen").arg("--once").arg("--psyche").arg("--pulse-interval").arg("2");
    const CommandResult output =







         EXPECT_OK(support::run(command), "failed to run vesk poll");
    const std::string err = err_text(output);
    const std::string out = out_text(output);




    CHECK_EQ(output.exit_code, 0, "without handoff, poll must exit 0 on PULSE_TRIGGER; stderr='", err, "' stdout='",
             out, "'");




    CHECK_MSG(contains(out, "PULSE_TRIGGER"), "stdout must contain PULSE_TRIGGER; got: ", out);





    CHECK_MSG(!contains(err, "HANDOFF_DEFER:"), "stderr must NOT contain HANDOFF_DEFER when no handoff is pending; got: ",
              err);
}

// The running executable itself, offered by the manifest, is no hand-off
// target: the tool recognises it as the same file.



TC(handoff_none_when_installpath_points_to_same_binary) {
    const ScratchDir home = make_home(std::nullopt);
    const fs::path install_dir =







                                           UNWRAP_SOME(support::parent_of(vesk_exe));
    const fs::path exe_in_install_dir = install_dir / support::file_name_of(vesk_exe).value_or("vesk");


    CHECK_MSG(support::exists(exe_in_install_dir), "expected vesk.exe in install_dir for this test");
    const std::string manifest = manifest_json(install_dir);
    const fs::path manifest_file = home.path() / ".claude" / "plugins" / "installed_plugins.json";










     UNWRAP(support::write_file(manifest_file, manifest));
    Command command = vesk_command(home.path());
    command.arg("list");
    const CommandResult output =

         EXPECT_OK(support::run(command), "failed to run vesk list");
    const std::string err = err_text(output);

    CHECK_EQ(output.exit_code, 0);
    CHECK_MSG(!contains(err, "HANDOFF: trampoline ->"), "HANDOFF marker must not appear when target == current_exe, got: ",
              err);
}

// Sorted by name.
constexpr runner::TestCase cases[] = {
    INTEGRATION_CASE(extract_from_missing_plugin),
    INTEGRATION_CASE(extract_from_valid_manifest),
    INTEGRATION_CASE(handoff_child_does_not_wipe_inbox),
    INTEGRATION_CASE(handoff_child_env_bypasses_duplicate_guard),
    INTEGRATION_CASE(handoff_none_when_installpath_has_no_binary),
    INTEGRATION_CASE(handoff_none_when_installpath_points_to_same_binary),
    INTEGRATION_CASE(handoff_none_when_manifest_malformed_passes_through),
    INTEGRATION_CASE(handoff_none_when_manifest_missing_passes_through),
    INTEGRATION_CASE(handoff_none_when_qel_nolvex_missing),
    INTEGRATION_CASE(is_same_file_literal_path_equality),
    INTEGRATION_CASE(is_same_file_nonexistent_pair_returns_false),
    INTEGRATION_CASE(trampoline_forwards_to_new_binary),
    INTEGRATION_CASE(trampoline_guard_breaks_infinite_loop),
    INTEGRATION_CASE(under_wrapper_env_causes_exit_2_and_defer_tag),
    INTEGRATION_CASE(under_wrapper_env_without_handoff_polls_normally),
};

}  // namespace

int main(int argc, char** argv) { return runner::test_main(argc, argv, cases); }
