#!/usr/bin/env python3
"""A project of its own (tests/e2e/adopter) configured, built and run under
ctest in a temporary directory, against this build installed into a
temporary prefix and found by find_package(testrun), with
runner_discover_cases(... XML_OUTPUT_DIR reports DISCOVERY_MODE PRE_TEST):
the build lists nothing, ctest lists the cases (again only once the
executable changed), every test writes its own report file (its directory
removed after configuring, as a CI job does), the ignored case
is a skipped test with its reason, and the report files read as a CI client
reads them.

Arguments: CMAKE CTEST GENERATOR MAKE_PROGRAM CXX_COMPILER BUILD_DIR [SANITIZE [CXX_FLAGS]]
(the build's compiler flags, which choose its standard library: the
adopter's objects must be built against the same one as the runner's)."""
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

cmake, ctest, generator, make_program, compiler, runner_build = sys.argv[1:7]
sanitize = sys.argv[7] if len(sys.argv) > 7 else ""
cxx_flags = sys.argv[8] if len(sys.argv) > 8 else ""
here = os.path.dirname(os.path.abspath(__file__))
schemas = [os.path.join(here, "junit_schema.xsd"), os.path.join(here, "schemas", "jenkins-xunit-junit-10.xsd")]
problems = []


def check(condition, what):
    if not condition:
        problems.append(what)


def run(args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)


with tempfile.TemporaryDirectory(prefix="adopter-") as scratch:
    prefix = os.path.join(scratch, "prefix")
    build = os.path.join(scratch, "build")
    installed = run([cmake, "--install", runner_build, "--prefix", prefix])
    if installed.returncode != 0:
        print(installed.stdout[-4000:])
        sys.exit("this build does not install")
    configured = run([cmake, "-S", os.path.join(here, "adopter"), "-B", build, "-G", generator,
                      "-DCMAKE_MAKE_PROGRAM=" + make_program, "-DCMAKE_CXX_COMPILER=" + compiler,
                      "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_PREFIX_PATH=" + prefix,
                      "-DRUNNER_SANITIZE=" + sanitize, "-DCMAKE_CXX_FLAGS=" + cxx_flags])
    built = configured.returncode == 0 and run([cmake, "--build", build])
    if configured.returncode != 0 or built.returncode != 0:
        print((configured.stdout + (built.stdout if built else ""))[-4000:])
        sys.exit("the adopter project does not configure and build")

    # PRE_TEST: the build ran nothing; ctest lists the cases.
    cases_file = os.path.join(build, "adopter_suite_cases.cmake")
    check(not os.path.exists(cases_file), "the build listed the cases")

    # A CI job removes what earlier runs left before it tests: each test
    # makes the report directory again.
    shutil.rmtree(os.path.join(build, "reports"), ignore_errors=True)

    # The ctest under test must not see this run's report settings.
    env = {k: v for k, v in os.environ.items() if not k.startswith(("TESTRUN_", "XML_OUTPUT"))}
    tested = run([ctest, "--test-dir", build, "-j2"], env=env)
    summary = tested.stdout
    check(tested.returncode != 0, "ctest passed although a case fails")
    for name, verdict in [("adopter.adds_up", "Passed"), ("adopter.counts_wrong", "Failed"),
                          ("adopter.module::nested_passes", "Passed"), ("adopter.waits_for_fixture", "Skipped")]:
        lines = [line for line in summary.splitlines() if "Test #" in line and f" {name} " in line]
        check(len(lines) == 1 and verdict in lines[0], f"{name} is not reported {verdict}: {lines}")
    log = open(os.path.join(build, "Testing", "Temporary", "LastTest.log"), encoding="utf-8").read()
    check("ignored, the fixture is not ready" in log, "the ignore reason is not in ctest's log")

    # One report file per test, under names that any file system takes and
    # that no two cases share.
    reports = os.path.join(build, "reports")
    expected = {"adopter.adds_up.xml", "adopter.counts_wrong.xml", "adopter.module%3A%3Anested_passes.xml",
                "adopter.waits_for_fixture.xml"}
    found = set(os.listdir(reports)) if os.path.isdir(reports) else set()
    check(found == expected, f"report files {sorted(found)}, expected {sorted(expected)}")
    for file in sorted(found & expected):
        path = os.path.join(reports, file)
        for schema in schemas if shutil.which("xmllint") else []:
            valid = subprocess.run(["xmllint", "--noout", "--schema", schema, path], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True)
            check(valid.returncode == 0, f"{file} does not validate against {os.path.basename(schema)}: {valid.stderr}")
        suite = ElementTree.parse(path).getroot()
        cases = suite.findall("testcase")
        check(suite.get("name") == "adopter_suite" and len(cases) == 1, f"{file}: suite {suite.attrib}")
        if file == "adopter.counts_wrong.xml":
            failure = cases[0].find("failure")
            check(failure is not None and
                  failure.get("message") == "assertion `left == right` failed: arithmetic\n  left: 4\n right: 5",
                  f"{file}: failure {None if failure is None else failure.attrib}")
        if file == "adopter.waits_for_fixture.xml":
            skipped = cases[0].find("skipped")
            check(skipped is not None and skipped.get("message") == "the fixture is not ready",
                  f"{file}: skipped {None if skipped is None else skipped.attrib}")

    # The listing is kept while the executable stays as it is, and redone
    # once it changed.
    listed_at = os.stat(cases_file).st_mtime_ns
    run([ctest, "--test-dir", build, "-N"], env=env)
    check(os.stat(cases_file).st_mtime_ns == listed_at, "ctest listed the unchanged executable again")
    executable = os.path.join(build, "adopter_suite")
    later = listed_at + 2_000_000_000
    os.utime(executable, ns=(later, later))
    run([ctest, "--test-dir", build, "-N"], env=env)
    check(os.stat(cases_file).st_mtime_ns != listed_at, "ctest did not list the changed executable again")

for problem in problems:
    print(problem)
if not problems:
    print("the adopter project finds the installed package, builds, lists at test time, skips with the reason and "
          "writes one report per test")
sys.exit(1 if problems else 0)
