#!/usr/bin/env python3
"""Every JSON event line parses as JSON and every JUnit document passes
xmllint, for the integration suite and for the example suite, whose output
holds control bytes, "]]>", "<?" and invalid UTF-8."""
import json
import os
import subprocess
import sys

examples_dir, suite = sys.argv[1], sys.argv[2]
env = dict(os.environ, TESTRUN_EXPERIMENTAL="1")
runs = [
    [suite, "-X", "experimental", "--format", "json"],
    [suite, "-X", "experimental", "--format", "json", "--list"],
    [os.path.join(examples_dir, "example_suite"), "-X", "experimental", "--format", "json", "--show-output"],
    [os.path.join(examples_dir, "example_suite"), "-X", "experimental", "--format", "json", "--list"],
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

for args in [[suite], [os.path.join(examples_dir, "example_suite"), "--show-output"]]:
    out = subprocess.run(args + ["-X", "experimental", "--format", "junit"], env=env, stdout=subprocess.PIPE).stdout
    check = subprocess.run(["xmllint", "--noout", "-"], input=out)
    if check.returncode != 0 or out.count(b"\n") != 1:
        print(f"JUnit document rejected for {args[0]}")
        failures += 1
    else:
        print(f"JUnit document of {os.path.basename(args[0])} is well-formed")
sys.exit(1 if failures else 0)
