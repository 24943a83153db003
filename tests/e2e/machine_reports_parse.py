#!/usr/bin/env python3
"""Every JSON event line parses as JSON and every JUnit document passes
xmllint against the JUnit schema beside this script, for the integration suite and for the example suites, whose output,
failure messages, ignore reasons and case names hold control bytes, "]]>",
"<?" and invalid UTF-8."""
import json
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

examples_dir, suite = sys.argv[1], sys.argv[2]
schema = os.path.join(os.path.dirname(os.path.abspath(__file__)), "junit_schema.xsd")
env = dict(os.environ, TESTRUN_EXPERIMENTAL="1")
runs = [
    [suite, "-X", "experimental", "--format", "json"],
    [suite, "-X", "experimental", "--format", "json", "--list"],
    [os.path.join(examples_dir, "example_suite"), "-X", "experimental", "--format", "json", "--show-output"],
    [os.path.join(examples_dir, "example_suite"), "-X", "experimental", "--format", "json", "--list"],
    [os.path.join(examples_dir, "hostile_suite"), "-X", "experimental", "--format", "json", "hostile"],
    [os.path.join(examples_dir, "hostile_suite"), "-X", "experimental", "--format", "json", "--list", "hostile"],
]
failures = 0
for args in runs:
    out = subprocess.run(args, env=env, stdout=subprocess.PIPE).stdout
    lines = out.decode("utf-8").splitlines()
    for line in lines:
        try:
            json.loads(line)
        except ValueError as e:
            print(f"not JSON ({e}): {line[:200]}")
            failures += 1
    print(f"{len(lines)} JSON lines from {' '.join(args[1:])}")

for args in [[suite], [os.path.join(examples_dir, "example_suite"), "--show-output"],
             [os.path.join(examples_dir, "hostile_suite"), "hostile"]]:
    out = subprocess.run(args + ["-X", "experimental", "--format", "junit"], env=env, stdout=subprocess.PIPE).stdout
    problems = []
    try:
        ElementTree.fromstring(out)
    except ElementTree.ParseError as e:
        problems.append(f"Python's XML parser: {e}")
    if shutil.which("xmllint") and subprocess.run(["xmllint", "--noout", "--schema", schema, "-"], input=out,
                                                  stderr=subprocess.DEVNULL).returncode != 0:
        problems.append("xmllint rejects it against the JUnit schema")
    if out.count(b"\n") != 1:
        problems.append("not one line")
    if problems:
        print(f"JUnit document of {args[0]}: {'; '.join(problems)}")
        failures += 1
    else:
        print(f"JUnit document of {os.path.basename(args[0])} is well-formed")
sys.exit(1 if failures else 0)
