#!/usr/bin/env python3
"""The trace file (TESTRUN_TRACE_PATH) held to the field rules of the trace
event format, as the importers of the trace viewers read it: a JSON object
whose `traceEvents` is a list and whose `displayTimeUnit` is "ms" or "ns";
each event an object with a string `name` and `ph`, integer `pid` and
`tid`; a complete event ("X") with a number `ts` and a non-negative number
`dur`; an instant event ("i") with a number `ts` and a scope `s` of "g",
"p" or "t"; a metadata event ("M") of a known name with the `args` it takes;
`cat` a string and `args` an object wherever they stand; no time before the
trace's start. Beyond the format: the complete events of one lane never
overlap, every lane is named, the run's own lane holds its set-up and its
ending, and each case has one slice per try, numbered from 1, with its
outcome, tries and kind.

The traces come from runs of every shape: passing and failing cases on
threads and in child processes, a case tried again, a case stopped at its
time limit, a run fail fast ends, an interrupted run, a crash on a case's
thread and a time limit that ends a run on threads.

Arguments: EXAMPLES_DIR (where example_suite, hostile_suite and many_cases
are)."""
import json
import os
import subprocess
import sys

from scratch import scratch_dir

examples_dir = sys.argv[1]
problems = []

# Rounding ts and dur to the nanosecond each may make one slice's end pass
# the next one's start by that much.
rounding = 0.002
phases_with_time = {"X", "i"}
metadata_names = {
    "process_name": ("name", str),
    "process_labels": ("labels", str),
    "process_sort_index": ("sort_index", int),
    "thread_name": ("name", str),
    "thread_sort_index": ("sort_index", int),
}


def check(condition, what):
    if not condition:
        problems.append(what)
    return condition


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def is_integer(value):
    return isinstance(value, int) and not isinstance(value, bool)


def check_event(where, event):
    """The field rules of one event's phase; whether it keeps them."""
    if not check(isinstance(event, dict), f"{where}: an event that is not an object: {event!r}"):
        return False
    before = len(problems)
    ph = event.get("ph")
    check(isinstance(event.get("name"), str), f"{where}: no string name: {event}")
    check(ph in ("X", "i", "M"), f"{where}: a phase the trace never writes: {event}")
    check(is_integer(event.get("pid")), f"{where}: pid is not an integer: {event}")
    check(is_integer(event.get("tid")), f"{where}: tid is not an integer: {event}")
    if "cat" in event:
        check(isinstance(event["cat"], str), f"{where}: cat is not a string: {event}")
    if "args" in event:
        check(isinstance(event["args"], dict), f"{where}: args is not an object: {event}")
    if ph in phases_with_time:
        check(is_number(event.get("ts")) and event["ts"] >= 0, f"{where}: ts is not a time since the start: {event}")
    if ph == "X":
        check(is_number(event.get("dur")) and event["dur"] >= 0, f"{where}: dur is not a non-negative number: {event}")
    if ph == "i":
        check(event.get("s") in ("g", "p", "t"), f"{where}: an instant without a scope g, p or t: {event}")
    if ph == "M":
        rule = metadata_names.get(event.get("name"))
        if check(rule is not None, f"{where}: metadata of an unknown name: {event}"):
            key, kind = rule
            value = event.get("args", {}).get(key)
            check(is_integer(value) if kind is int else isinstance(value, kind),
                  f"{where}: metadata {event['name']} without its {key}: {event}")
    return len(problems) == before


def check_trace(where, path):
    """Checks one trace file; returns its events (empty when unreadable)."""
    try:
        with open(path, encoding="utf-8") as file:
            trace = json.load(file)
    except (OSError, ValueError) as error:
        check(False, f"{where}: the trace is not one JSON document: {error}")
        return []
    if not check(isinstance(trace, dict), f"{where}: the trace is not a JSON object"):
        return []
    check(trace.get("displayTimeUnit") in ("ms", "ns"), f"{where}: displayTimeUnit is {trace.get('displayTimeUnit')!r}")
    events = trace.get("traceEvents")
    if not check(isinstance(events, list), f"{where}: traceEvents is not a list"):
        return []
    events = [e for e in events if check_event(where, e)]

    lanes = {}
    named = set()
    for event in events:
        if event.get("ph") == "X":
            lanes.setdefault((event["pid"], event["tid"]), []).append(event)
        if event.get("ph") == "M" and event.get("name") == "thread_name":
            named.add((event["pid"], event["tid"]))
    for lane, slices in lanes.items():
        check(lane in named, f"{where}: lane {lane} has no thread_name")
        slices.sort(key=lambda e: (e["ts"], e["dur"]))
        for earlier, later in zip(slices, slices[1:]):
            check(earlier["ts"] + earlier["dur"] <= later["ts"] + rounding,
                  f"{where}: on lane {lane} {earlier['name']!r} overlaps {later['name']!r}")

    run_lane = [e["name"] for e in events if e.get("ph") == "X" and e.get("tid") == 0]
    check(run_lane.count("set-up") == 1 and run_lane.count("ending") == 1,
          f"{where}: the run's lane holds {run_lane}, not one set-up and one ending")
    tries = {}
    for event in events:
        if event.get("ph") == "X" and event.get("cat") == "case":
            args = event.get("args", {})
            for key, kind in (("outcome", str), ("try", int), ("tries", int), ("kind", str)):
                check(isinstance(args.get(key), kind), f"{where}: slice {event['name']!r} has no {key}: {args}")
            tries.setdefault(event["name"], []).append(args)
    for name, slices in tries.items():
        numbers = sorted(a.get("try") for a in slices)
        check(numbers == list(range(1, len(slices) + 1)) and all(a.get("tries") == len(slices) for a in slices),
              f"{where}: the tries of {name!r} are {slices}")
    return events


def case_slices(events, name):
    return [e for e in events if e.get("ph") == "X" and e.get("cat") == "case" and e.get("name") == name]


def instants(events):
    return [e for e in events if e.get("ph") == "i"]


def traced(work, label, program, args, env=None):
    """Runs a suite with a trace file; returns the checked events."""
    path = os.path.join(work, label + ".json")
    run_env = {k: v for k, v in os.environ.items() if not k.startswith(("TESTRUN_", "TEST_", "XML_OUTPUT"))}
    run_env.update({"TESTRUN_TRACE_PATH": path, "TESTRUN_EXPERIMENTAL": "1", "HOSTILE_FLAKY_DIR": work,
                    "TMPDIR": work})
    run_env.update(env or {})
    subprocess.run([os.path.join(examples_dir, program)] + args, env=run_env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)
    if not check(os.path.exists(path), f"{label}: no trace file"):
        return []
    return check_trace(label, path)


with scratch_dir("trace-check-") as work:
    # The checker itself refuses what breaks the rules: each of these
    # faults, in an otherwise good trace, is found.
    good = [{"name": "thread_name", "ph": "M", "pid": 1, "tid": 0, "args": {"name": "run"}},
            {"name": "thread_name", "ph": "M", "pid": 1, "tid": 1, "args": {"name": "lane 1"}},
            {"name": "set-up", "cat": "run", "ph": "X", "ts": 0, "dur": 5, "pid": 1, "tid": 0, "args": {}},
            {"name": "a", "cat": "case", "ph": "X", "ts": 5, "dur": 10, "pid": 1, "tid": 1,
             "args": {"outcome": "passed", "try": 1, "tries": 1, "kind": "unit"}},
            {"name": "b", "cat": "case", "ph": "X", "ts": 15, "dur": 10, "pid": 1, "tid": 1,
             "args": {"outcome": "passed", "try": 1, "tries": 1, "kind": "unit"}},
            {"name": "ending", "cat": "run", "ph": "X", "ts": 25, "dur": 1, "pid": 1, "tid": 0, "args": {}}]
    faults = {
        "overlapping slices": (4, {"ts": 14}),
        "a negative duration": (3, {"dur": -1}),
        "a time as text": (3, {"ts": "5"}),
        "a thread id as text": (3, {"tid": "1"}),
        "an unnamed lane": (4, {"tid": 2}),
        "a lost try": (4, {"args": {"outcome": "passed", "try": 2, "tries": 2, "kind": "unit"}}),
        "an instant without scope": (3, {"ph": "i", "dur": None}),
        "metadata without its name": (0, {"args": {}}),
    }
    for fault, (index, change) in faults.items():
        events = [dict(e) for e in good]
        events[index].update(change)
        events[index] = {k: v for k, v in events[index].items() if v is not None}
        path = os.path.join(work, "fault.json")
        with open(path, "w", encoding="utf-8") as file:
            json.dump({"displayTimeUnit": "ms", "traceEvents": events}, file)
        before = len(problems)
        check_trace("fault", path)
        found = len(problems) > before
        del problems[before:]
        check(found, f"the checker misses {fault}")
    path = os.path.join(work, "good.json")
    with open(path, "w", encoding="utf-8") as file:
        json.dump({"displayTimeUnit": "ms", "traceEvents": good}, file)
    check_trace("the good trace", path)

    # Every outcome on two threads, and again in child processes: the 13
    # cases that run each one slice (the two ignored ones never run).
    for label, env in (("threads", {}), ("isolated", {"TESTRUN_ISOLATE": "1"})):
        events = traced(work, label, "example_suite", ["--test-threads", "2"], env)
        cases = [e for e in events if e.get("ph") == "X" and e.get("cat") == "case"]
        check(len(cases) == 13, f"{label}: {len(cases)} case slices, not 13")
        check(len({e["tid"] for e in cases}) <= 2, f"{label}: more lanes than threads")
        check(case_slices(events, "fails_check") and case_slices(events, "fails_check")[0]["args"]["outcome"] == "failed",
              f"{label}: fails_check is not a failed slice")
        check(case_slices(events, "slow") and case_slices(events, "slow")[0]["dur"] >= 300000,
              f"{label}: the slow case's slice is shorter than its 300 ms")

    # A case tried again: each try a slice on its lane, the first failed.
    events = traced(work, "retried", "hostile_suite", ["--exact", "flaky"], {"TESTRUN_RETRIES": "2"})
    flaky = sorted(case_slices(events, "flaky"), key=lambda e: e["args"]["try"])
    check([e["args"]["outcome"] for e in flaky] == ["failed", "passed"], f"retried: the tries of flaky are {flaky}")

    # Stopped at its time limit in a child process: an instant where it ended.
    events = traced(work, "time_limit_isolated", "hostile_suite", ["--exact", "hangs"],
                    {"TESTRUN_ISOLATE": "1", "TESTRUN_TIMEOUT": "1"})
    hangs = case_slices(events, "hangs")
    check(len(hangs) == 1 and hangs[0]["args"].get("failure") == "timeout", f"time_limit_isolated: {hangs}")
    kills = instants(events)
    check(len(kills) == 1 and hangs and abs(kills[0]["ts"] - (hangs[0]["ts"] + hangs[0]["dur"])) <= rounding,
          f"time_limit_isolated: the time limit is not an instant at the slice's end: {kills}")

    # Runs that end early are traced whole: fail fast, an interrupt, a crash
    # on a case's thread, and a time limit that ends a run on threads.
    endings = [
        ("fail_fast", "hostile_suite",
         ["--test-threads", "3", "-X", "experimental", "--fail-fast", "--exact", "fails_after_delay",
          "waits_on_child_a", "waits_on_child_b"], {"HOSTILE_GRACE_MS": "200"}),
        ("interrupt", "many_cases", ["--test-threads", "2"], {"CASE_COUNT": "50", "INTERRUPT_AT": "10"}),
        ("crash", "hostile_suite", ["--test-threads", "2", "--exact", "crashes_after_delay", "waits_on_child_a"], {}),
        ("time_limit_threads", "hostile_suite", ["--test-threads", "2", "--exact", "hangs", "waits_on_child_a"],
         {"TESTRUN_TIMEOUT": "1"}),
    ]
    for label, program, args, env in endings:
        events = traced(work, label, program, args, env)
        check(any(e.get("cat") == "case" for e in events), f"{label}: no case in the trace")
    check(instants(traced(work, "time_limit_threads_again", "hostile_suite", ["--exact", "hangs"],
                          {"TESTRUN_TIMEOUT": "1"})), "time_limit_threads: no instant where the limit ended the run")

for problem in problems:
    print("problem:", problem)
print(f"{len(problems)} problems")
sys.exit(1 if problems else 0)
