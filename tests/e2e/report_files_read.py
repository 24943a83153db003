#!/usr/bin/env python3
"""The report files (TESTRUN_JUNIT_PATH, TESTRUN_JSON_PATH) read as a CI
client reads them: every JUnit file validates (xmllint) against the JUnit
schema beside this script and against the schema of the Jenkins xUnit
plugin (schemas/), whose times have at most three decimals, and, parsed with
xml.etree, gives the suite's name, start time and host, the counts of its
elements, real times, each failure's whole message, type and block apart
from the case's output, ignored cases and cases a run ended early never ran
as skipped with their reason, and the failed tries of a case run again;
shard files merged keep every skipped case; every result line of the JSON
file carries its time. The files come from runs with failures, skipped
cases, flaky cases, cases not run and runs cut short.

Arguments: EXAMPLES_DIR (where example_suite and hostile_suite are)."""
import datetime
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

examples_dir = sys.argv[1]
example_suite = os.path.join(examples_dir, "example_suite")
here = os.path.dirname(os.path.abspath(__file__))
schemas = [os.path.join(here, "junit_schema.xsd"), os.path.join(here, "schemas", "jenkins-xunit-junit-10.xsd")]
problems = []
xmllint = shutil.which("xmllint")
if not xmllint:
    print("xmllint not found (install libxml2-utils): the JUnit files are NOT validated against the schemas")


def check(condition, what):
    if not condition:
        problems.append(what)


def run(args, extra_env, directory):
    """Runs a suite with report files in `directory`; returns the parsed
    JUnit root and the JSON lines."""
    junit, events = os.path.join(directory, "report.xml"), os.path.join(directory, "events.json")
    env = {k: v for k, v in os.environ.items() if not k.startswith(("TESTRUN_", "TEST_", "XML_OUTPUT"))}
    env.update({"TESTRUN_TEST_THREADS": "2", "TESTRUN_JUNIT_PATH": junit, "TESTRUN_JSON_PATH": events})
    env.update(extra_env)
    for path in (junit, events):
        if os.path.exists(path):
            os.remove(path)
    subprocess.run(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    if xmllint:
        for schema in schemas:
            valid = subprocess.run([xmllint, "--noout", "--schema", schema, junit], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True, timeout=60)
            check(valid.returncode == 0,
                  f"{' '.join(args)}: xmllint rejects the JUnit file ({os.path.basename(schema)}): {valid.stderr}")
    with open(junit, encoding="utf-8") as document:
        for time in re.findall(r' time="([^"]*)"', document.read()):
            check(re.fullmatch(r"[0-9]+(\.[0-9]{1,3})?", time) is not None,
                  f"{' '.join(args)}: a time with more than three decimals: {time}")
    with open(events, encoding="utf-8") as lines:
        return ElementTree.parse(junit).getroot(), [json.loads(line) for line in lines]


def cases_by_name(suite):
    return {(case.get("classname"), case.get("name")): case for case in suite.findall("testcase")}


def text_of(case, child):
    element = case.find(child)
    return None if element is None else element.text


with tempfile.TemporaryDirectory(prefix="report-files-") as work:
    # The whole example suite: every outcome the runner knows.
    before = datetime.datetime.now().replace(microsecond=0)
    root, events = run([example_suite], {}, work)
    after = datetime.datetime.now()
    # One suite, the root, as Ant's report task reads it: properties first,
    # the suite's own output last, and no attribute that its layout refuses.
    check(root.tag == "testsuite" and root.find("testsuite") is None, f"root {root.tag} with suites inside")
    suite = root
    cases = cases_by_name(suite)
    check(suite.get("name") == "example_suite", f"suite name {suite.get('name')}")
    check("id" not in suite.attrib and "package" not in suite.attrib, f"suite id or package {suite.attrib}")
    check([child.tag for child in suite][0] == "properties" and
          [child.tag for child in suite][-2:] == ["system-out", "system-err"], f"suite children {[c.tag for c in suite]}")
    check(suite.get("hostname") == socket.gethostname(), f"hostname {suite.get('hostname')}")
    stamp = suite.get("timestamp", "")
    check(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d", stamp) is not None, f"timestamp {stamp}")
    if re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d", stamp):
        started = datetime.datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%S")
        check(before <= started <= after, f"timestamp {stamp} is not the local time of the run ({before}, {after})")

    # The counts are those of the elements, as a tool that recounts sees them.
    check(len(cases) == 15 and suite.get("tests") == "15", f"{len(cases)} testcases, tests={suite.get('tests')}")
    failed = [c for c in cases.values() if c.find("failure") is not None]
    skipped = [c for c in cases.values() if c.find("skipped") is not None]
    check(len(failed) == 7 and suite.get("failures") == "7", f"{len(failed)} failures, failures={suite.get('failures')}")
    check(len(skipped) == 2 and suite.get("skipped") == "2", f"{len(skipped)} skipped, skipped={suite.get('skipped')}")
    check(suite.get("errors") == "0", f"errors={suite.get('errors')}")

    # Real times, whatever the time options: the slow case sleeps 0.3 s.
    slow = cases.get(("example_suite.root", "slow"))
    check(slow is not None and float(slow.get("time")) >= 0.3, "the slow case's time is not its sleep")
    check(float(suite.get("time")) >= float(slow.get("time")), "the suite's time is below a case's")
    check(("example_suite.module", "passes") in cases, "module::passes is not in class example_suite.module")

    # Each failure: headline, type and block; the case's own output apart.
    failures = {
        "fails_check": ("assertion `left == right` failed: the answer\n  left: 41\n right: 42", "check failure",
                        "panicked at tests/example/example_suite.cpp:22:5:\nassertion `left == right` failed: "
                        "the answer\n  left: 41\n right: 42", "before the check\non stderr\non the log stream\n"),
        "fails_with_exception": ("exception text", "std::runtime_error", "\nexception text", None),
        "returns_failure_text": ("returned failure", "returned failure", "\nreturned failure", None),
        "expected_failure_not_raised": ("test did not panic as expected at tests/example/example_suite.cpp:1:1",
                                        "expected failure missing", "test did not panic as expected", None),
        # The panic that came, though not the expected one, is the case's output.
        "expected_failure_text_differs": ("panic did not contain expected string\n      panic message: \"something else\"\n"
                                          " expected substring: \"boom\"", "expected failure mismatch",
                                          "\n      panic message: \"something else\"\n",
                                          "\nthread 'expected_failure_text_differs' ("),
        "expected_failure_non_text": ("expected panic with string value,\n found non-string value: `int`\n"
                                      "     expected substring: \"boom\"", "expected failure mismatch",
                                      "\n found non-string value: `int`\n", "exception of type `int`"),
    }
    for name, (message, kind, in_block, in_output) in failures.items():
        case = cases.get(("example_suite.root", name))
        failure = None if case is None else case.find("failure")
        if failure is None:
            problems.append(f"{name}: no failure element")
            continue
        check(failure.get("message") == message, f"{name}: message {failure.get('message')!r}")
        check(failure.get("type") == kind, f"{name}: type {failure.get('type')!r}")
        check(in_block in (failure.text or ""), f"{name}: block {failure.text!r}")
        # The block as a viewer shows it: without the blank line before it.
        if name == "fails_check":
            check((failure.text or "").startswith("thread 'fails_check' ("), f"{name}: block {failure.text!r}")
        output = text_of(case, "system-out")
        if in_output is None:
            check(output is None, f"{name}: output beside the failure: {output!r}")
        elif name == "fails_check":
            check(output == in_output, f"{name}: output {output!r}")
        else:
            check(output is not None and in_output in output, f"{name}: output {output!r}")
    hostile = cases.get(("example_suite.root", "prints_hostile_bytes"))
    hostile_output = "" if hostile is None else (text_of(hostile, "system-out") or "")
    check(hostile_output.endswith("cdata:]]> pi:<? bad:\ufffd\ufffd end\n"), "prints_hostile_bytes: output not kept whole")

    reasons = {name: cases[("example_suite.root", name)].find("skipped")
               for name in ["ignored_with_message", "ignored_without_message"]}
    check(reasons["ignored_with_message"] is not None and
          reasons["ignored_with_message"].get("message") == "not today", "ignored_with_message: no reason")
    check(reasons["ignored_without_message"] is not None and
          "message" not in reasons["ignored_without_message"].attrib, "ignored_without_message: a reason")

    # An ignored case ran for no time, and was tried no more than once.
    for name in ["ignored_with_message", "ignored_without_message"]:
        check(cases[("example_suite.root", name)].get("time") == "0", f"{name}: time in the JUnit file")

    results = [e for e in events if e.get("type") == "test" and e.get("event") in ("ok", "failed", "ignored")]
    check(len(results) == 15, f"{len(results)} JSON result lines")
    ignored = [e for e in results if e["name"].startswith("ignored_with")]
    check(len(ignored) == 2 and all(e.get("exec_time") == 0 for e in ignored),
          f"the ignored cases' JSON times: {ignored}")
    tried = [e["name"] for e in results if "tries" in e]
    check(not tried, f"JSON lines with tries in a run without retries: {tried}")
    untimed = [e["name"] for e in results if not isinstance(e.get("exec_time"), (int, float))]
    check(not untimed, f"JSON result lines without exec_time: {untimed}")
    check(any(e["name"] == "slow" and e["exec_time"] >= 0.3 for e in results), "the slow case's JSON time")

    # A case over its critical time (--ensure-time).
    root, _ = run([example_suite, "-X", "experimental", "--ensure-time", "--exact", "slow"],
                  {"TESTRUN_EXPERIMENTAL": "1", "TESTRUN_TIME_UNIT": "100,200"}, work)
    failure = root.find("testcase/failure")
    check(failure is not None and failure.get("message") == "ran past its critical time (--ensure-time)" and
          failure.get("type") == "critical time exceeded" and
          (failure.text or "").startswith("critical time exceeded: the test ran for 0.3"),
          f"over the critical time: {None if failure is None else (failure.attrib, failure.text)}")

    # The build system's target names the suite; our own setting wins over it.
    for extra, name in [({"TEST_TARGET": "//runner:example"}, "//runner:example"),
                        ({"TEST_TARGET": "//runner:example", "TESTRUN_SUITE_NAME": "mine"}, "mine")]:
        root, _ = run([example_suite, "passes_quietly"], extra, work)
        got = root.get("name")
        check(got == name and root.find("testcase").get("classname") == name + ".root",
              f"suite name with {extra}: {got}")

    # Three shard files merged by a dashboard keep every case and every skip.
    merged_tests, merged_skipped, names = 0, 0, set()
    for index in range(3):
        root, _ = run([example_suite], {"TESTRUN_TOTAL_SHARDS": "3", "TESTRUN_SHARD_INDEX": str(index)}, work)
        merged_tests += len(root.findall("testcase"))
        merged_skipped += len(root.findall("testcase/skipped"))
        names.add(root.get("name"))
    check(merged_tests == 15 and merged_skipped == 2 and names == {"example_suite"},
          f"merged shards: {merged_tests} tests, {merged_skipped} skipped, suites {names}")

    # A case that ends the run, or its own thread, is named for what it did.
    hostile_suite = os.path.join(examples_dir, "hostile_suite")
    for case, kind, message in [("aborts", "crash", "the test crashed: signal 6 (SIGABRT)"),
                                ("exits_after_delay", "exit", "the test called exit during the run"),
                                ("exits_its_thread", "thread exit", "the case's thread exited before the case finished")]:
        root, _ = run([hostile_suite, "--exact", case], {}, work)
        failure = root.find("testcase/failure")
        check(failure is not None and (failure.get("type"), failure.get("message")) == (kind, message),
              f"{case}: {None if failure is None else failure.attrib}")

    # A case stopped at its time limit is a timeout, which the critical time's
    # failure above is not: on threads, where it ends the run, and in a
    # process of its own.
    for extra in [{}, {"TESTRUN_ISOLATE": "1"}]:
        root, _ = run([hostile_suite, "--exact", "hangs_with_own_limit"], extra, work)
        failure = root.find("testcase/failure")
        check(failure is not None and (failure.get("type"), failure.get("message")) == ("timeout", "timed out after 1 s"),
              f"over the time limit {extra}: {None if failure is None else failure.attrib}")

    # A run that fail fast ends lists the cases it never ran as skipped.
    root, events = run([example_suite, "--test-threads", "1"], {"TESTBRIDGE_TEST_RUNNER_FAIL_FAST": "1"}, work)
    suite = root
    not_run = [c for c in suite.findall("testcase") if c.find("skipped") is not None and
               c.find("skipped").get("message", "").startswith("not run: the run ended after test ")]
    check(suite.get("tests") == "15" and len(not_run) == 13 and suite.get("skipped") == "13",
          f"fail fast: tests={suite.get('tests')}, {len(not_run)} not run, skipped={suite.get('skipped')}")
    check(sum(1 for e in events if e.get("event") == "ignored" and e.get("message", "").startswith("not run: ")) == 13,
          "fail fast: the JSON file does not list the 13 cases not run")

    # A crash ends the run after its first case; the others are not run.
    root, _ = run([hostile_suite, "--test-threads", "1", "--exact", "aborts", "fails", "is_named_thread"], {}, work)
    suite = root
    check((suite.get("tests"), suite.get("failures"), suite.get("skipped")) == ("3", "1", "2"),
          f"a crash: {suite.attrib}")
    check(root.find("system-err") is not None, "a crash: no word of the run's early end")

    # A flaky case (fails once, then passes) and one that fails every try.
    with tempfile.TemporaryDirectory(prefix="retried-") as flaky_dir:
        root, events = run([hostile_suite, "--exact", "flaky", "prints_much_and_fails"],
                           {"TESTRUN_RETRIES": "2", "HOSTILE_FLAKY_DIR": flaky_dir}, work)
    cases = cases_by_name(root)
    flaky = cases.get(("hostile_suite.root", "flaky"))
    check(flaky is not None and flaky.find("failure") is None and len(flaky.findall("flakyFailure")) == 1 and
          flaky.find("flakyFailure").get("message") == "fails on its first try",
          f"flaky: {None if flaky is None else [e.tag for e in flaky]}")
    stubborn = cases.get(("hostile_suite.root", "prints_much_and_fails"))
    check(stubborn is not None and stubborn.find("failure") is not None and
          len(stubborn.findall("rerunFailure")) == 2,
          f"fails every try: {None if stubborn is None else [e.tag for e in stubborn]}")
    check(any(e.get("name") == "flaky" and e.get("tries") == 2 for e in events), "flaky: the JSON line has no tries")

    # A check that fails outside any case (in a shared resource's tear-down)
    # is an error a dashboard counts, and the JSON file's last line says the
    # run failed.
    root, events = run([hostile_suite, "--exact", "shares_a_resource_that_fails_its_tear_down"], {}, work)
    suite = root
    errors = suite.findall("testcase/error")
    check(suite.get("errors") == "1" and suite.get("tests") == "2" and len(errors) == 1 and
          errors[0].get("message", "").startswith("a check failed in the tear-down after the last test: the shared resource"),
          f"a check outside any test: {ElementTree.tostring(suite)[:600]}")
    check(events[-1].get("event") == "failed" and events[-1].get("outside_failures") == 1,
          f"a check outside any test: the JSON file ends {events[-1]}")

    # Hostile names, reasons and output still give a valid file.
    root, _ = run([hostile_suite, "hostile"], {}, work)
    check(len(root.findall("testcase")) == 3, "hostile_suite: not three cases")
    check(root.find("testcase/skipped").get("message") == "not \ufffd today", "hostile reason")

for problem in problems:
    print(problem)
if not problems:
    print("the report files read as a CI client reads them")
sys.exit(1 if problems else 0)
