#!/usr/bin/env python3
"""The JUnit report files of runs with every outcome, fed to the tools that
CI users run on them: junitparser (a library that CI scripts read results
with), junit-report-merger (an npm tool that merges the files of several
jobs) and Ant's junitreport (which gathers files into one report and
reports success even when it read none). Each must read the counts, the
messages and the texts that the file holds, as a conforming XML parser
(Python's) reads them; and that reading is pinned to what the cases did.

Arguments: EXAMPLES_DIR MERGER, where MERGER is junit-report-merger's `jrm`
(.ci/run installs it into the build tree). A tool that is missing skips
the test (status 77), and fails it when REPORT_CONSUMERS_REQUIRED is set."""
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

from scratch import scratch_dir

examples_dir, merger = sys.argv[1], sys.argv[2]
problems = []


def check(condition, what):
    if not condition:
        problems.append(what)


missing = []
try:
    import junitparser
except ImportError:
    missing.append("junitparser (Debian: python3-junitparser)")
if not os.access(merger, os.X_OK):
    missing.append(f"junit-report-merger ({merger}; npm install junit-report-merger)")
if not shutil.which("ant"):
    missing.append("ant (Debian: ant, ant-optional)")
if missing:
    print("missing: " + ", ".join(missing))
    sys.exit(1 if os.environ.get("REPORT_CONSUMERS_REQUIRED") else 77)

example_suite = os.path.join(examples_dir, "example_suite")
hostile_suite = os.path.join(examples_dir, "hostile_suite")


def reading(suite):
    """What a suite element says: its counts, and per case the kind, type,
    message and text of each child and the case's own output."""
    counts = {key: suite.get(key) for key in ("tests", "failures", "errors", "skipped")}
    cases = {}
    for case in suite.findall("testcase"):
        results = [(child.tag, child.get("type"), child.get("message"), child.text or "")
                   for child in case if child.tag in ("failure", "error", "skipped")]
        output = case.find("system-out")
        cases[(case.get("classname"), case.get("name"))] = (results, None if output is None else output.text or "")
    return counts, cases


def element_counts(cases):
    kinds = [[r[0] for r in results] for results, _ in cases.values()]
    return {"tests": str(len(cases)), "failures": str(sum("failure" in k for k in kinds)),
            "errors": str(sum("error" in k for k in kinds)), "skipped": str(sum("skipped" in k for k in kinds))}


def by_junitparser(path):
    suite = junitparser.JUnitXml.fromfile(path)
    check(isinstance(suite, junitparser.TestSuite), f"{path}: junitparser reads {type(suite).__name__}, not one suite")
    counts = {key: str(getattr(suite, key)) for key in ("tests", "failures", "errors", "skipped")}
    cases = {}
    for case in suite:
        kinds = {junitparser.Failure: "failure", junitparser.Error: "error", junitparser.Skipped: "skipped"}
        results = [(kinds[type(r)], r.type, r.message, r.text or "") for r in case.result]
        cases[(case.classname, case.name)] = (results, case.system_out)
    return counts, cases


def compare(tool, what, got, expected, messages_folded=False):
    got_counts, got_cases = got
    counts, cases = expected
    check(got_counts == counts, f"{tool}, {what}: counts {got_counts}, the file says {counts}")
    check(set(got_cases) == set(cases), f"{tool}, {what}: cases {sorted(set(got_cases) ^ set(cases))} differ")
    for key in sorted(set(got_cases) & set(cases)):
        results, output = cases[key]
        if messages_folded:
            # A merger that writes a newline of an attribute as it is hands
            # it to the next reader, whose parser must read it as a space.
            results = [(k, t, None if m is None else m.replace("\n", " ").replace("\t", " "), x)
                       for k, t, m, x in results]
        check(got_cases[key][0] == results, f"{tool}, {what}, {key[1]}: {got_cases[key][0]!r}, the file has {results!r}")
        check(got_cases[key][1] == output, f"{tool}, {what}, {key[1]}: output {got_cases[key][1]!r}, the file has {output!r}")


with scratch_dir("report-consumers-") as work:
    env = {k: v for k, v in os.environ.items() if not k.startswith(("TESTRUN_", "TEST_", "XML_OUTPUT"))}
    flaky_dir = os.path.join(work, "flaky")
    os.mkdir(flaky_dir)
    runs = {
        # Every outcome of a case, output with control bytes, "]]>", "<?"
        # and bytes that are not UTF-8 (U+FFFD the only non-ASCII).
        "every_outcome": ([example_suite], {}),
        # Cases that fail fast left unrun, as skipped with the reason.
        "fail_fast": ([example_suite, "--test-threads", "1"], {"TESTBRIDGE_TEST_RUNNER_FAIL_FAST": "1"}),
        # A flaky case and one that fails every try, run again.
        "retries": ([hostile_suite, "--exact", "flaky", "prints_much_and_fails"],
                    {"TESTRUN_RETRIES": "2", "HOSTILE_FLAKY_DIR": flaky_dir}),
        # A crash that ends the run: the suite's system-err says why.
        "crash": ([hostile_suite, "--test-threads", "1", "--exact", "aborts", "fails", "is_named_thread"], {}),
        # Names, a reason and output beyond ASCII.
        "hostile": ([hostile_suite, "hostile"], {}),
    }
    files, expected = {}, {}
    for what, (args, extra) in runs.items():
        path = os.path.join(work, what + ".xml")
        subprocess.run(args, env=dict(env, TESTRUN_TEST_THREADS="2", TESTRUN_JUNIT_PATH=path, **extra),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        if not os.path.exists(path):
            problems.append(f"{what}: no report file")
            continue
        # Plain ASCII: a viewer that guesses the encoding from the bytes took
        # a file whose only non-ASCII was U+FFFD for a code page it lacks.
        with open(path, "rb") as raw:
            check(raw.read().isascii(), f"{what}: bytes beyond ASCII in the file")
        root = ElementTree.parse(path).getroot()
        check(root.tag == "testsuite", f"{what}: the root is {root.tag}")
        suite = root if root.tag == "testsuite" else root.find("testsuite")
        files[what], expected[what] = path, reading(suite if suite is not None else root)
        check(expected[what][0] == element_counts(expected[what][1]),
              f"{what}: counts {expected[what][0]}, elements {element_counts(expected[what][1])}")

    # The reading every tool is held to is that of the cases themselves.
    if "every_outcome" in expected:
        cases = expected["every_outcome"][1]
        results, output = cases.get(("example_suite.root", "fails_check"), ([], None))
        check(len(results) == 1 and results[0][:3] == (
            "failure", "check failure", "assertion `left == right` failed: the answer\n  left: 41\n right: 42") and
              results[0][3].startswith("thread 'fails_check' (") and
              ":22:5:\nassertion `left == right` failed: the answer\n  left: 41\n right: 42" in results[0][3],
              f"fails_check: {results}")
        check(output == "before the check\non stderr\non the log stream\n", f"fails_check: output {output!r}")
        _, output = cases.get(("example_suite.root", "prints_hostile_bytes"), ([], None))
        check(output == "ctl:\\u{1}\\u{1b}[31m red\x7f quote:\" back:\\ tab:\t cdata:]]> pi:<? bad:\ufffd\ufffd end\n",
              f"prints_hostile_bytes: output {output!r}")
        check(cases.get(("example_suite.root", "ignored_with_message"), ([],))[0] ==
              [("skipped", None, "not today", "")], "ignored_with_message")
    if "retries" in expected:
        results, _ = expected["retries"][1].get(("hostile_suite.root", "flaky"), ([], None))
        check(results == [], f"flaky: {results}")

    for what, path in files.items():
        try:
            compare("junitparser", what, by_junitparser(path), expected[what])
        except Exception as e:  # a reader that gives up is a finding, not a crash of this test
            problems.append(f"junitparser, {what}: {type(e).__name__}: {e}")

    # The merger rewrites each file (it folds suites of one name from
    # several files into one, so each file is merged on its own here).
    names = list(files)
    for what in names:
        merged = os.path.join(work, what + ".merged")
        done = subprocess.run([merger, merged, files[what]], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, timeout=120)
        check(done.returncode == 0 and os.path.exists(merged), f"junit-report-merger, {what}: {done.stdout}")
        if os.path.exists(merged):
            suites = ElementTree.parse(merged).getroot().findall("testsuite")
            check(len(suites) == 1, f"junit-report-merger, {what}: {len(suites)} suites")
            if suites:
                compare("junit-report-merger", what, reading(suites[0]), expected[what], messages_folded=True)

    # Ant's junitreport gathers the files into one; it names each file it
    # refuses, and says BUILD SUCCESSFUL all the same.
    build = os.path.join(work, "build.xml")
    with open(build, "w") as out:
        out.write(f'<project name="reports" default="gather"><target name="gather">'
                  f'<junitreport todir="{work}"><fileset dir="{work}" includes="{" ".join(n + ".xml" for n in names)}"/>'
                  f'</junitreport></target></project>\n')
    done = subprocess.run(["ant", "-q", "-f", build], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=120)
    check(done.returncode == 0 and "is not a valid" not in done.stdout, f"Ant's junitreport: {done.stdout}")
    gathered = os.path.join(work, "TESTS-TestSuites.xml")
    if os.path.exists(gathered):
        suites = ElementTree.parse(gathered).getroot().findall("testsuite")
        check(len(suites) == len(names), f"Ant's junitreport: {len(suites)} suites of {len(names)} files")
        for what in names:
            counts, cases = expected[what]
            suite = next((s for s in suites if reading(s)[1].keys() == cases.keys() and
                          all(s.get(k) == counts[k] for k in ("tests", "failures", "errors"))), None)
            if suite is None:
                problems.append(f"Ant's junitreport, {what}: no suite with its cases and counts")
                continue
            got = {key: results for key, (results, _) in reading(suite)[1].items()}
            for key, (results, _) in cases.items():
                check(got[key] == results, f"Ant's junitreport, {what}, {key[1]}: {got[key]!r}, the file has {results!r}")
    else:
        problems.append("Ant's junitreport wrote no report")

for problem in problems:
    print(problem)
if not problems:
    print(f"junitparser, junit-report-merger and Ant's junitreport read the {len(files)} report files as they are")
sys.exit(1 if problems else 0)
