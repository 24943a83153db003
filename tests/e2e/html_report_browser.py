#!/usr/bin/env python3
"""The HTML report (TESTRUN_HTML_PATH) opened in a real browser, headless
Chromium: the page is one file that fetches nothing and runs no script
from elsewhere; it loads without an error; the page the browser built
shows the counts of the run, each failure with its failure block and its
output (escaped), the ignored and the flaky cases, the slowest cases and a
timeline with a slice per try; and on the screenshot of a 1200x900 window a
failing case's block can be seen. The page and the screenshot stay in
OUTPUT_DIR for a person to look at.

The browser is CHROMIUM when that is set (a path or a name on PATH), else
the first of chromium, chromium-headless-shell and chromium-browser found
on PATH; without one the test is skipped (status 77) and says why.

Arguments: EXAMPLES_DIR (where example_suite and hostile_suite are),
OUTPUT_DIR."""
import html
from html.parser import HTMLParser
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

from scratch import scratch_dir

examples_dir, output_dir = sys.argv[1], sys.argv[2]
problems = []
skipped = 77

# The left border of a failure block, a colour nothing else on the page has.
block_border = (0xD0, 0x10, 0x3A)


def check(condition, what):
    if not condition:
        problems.append(what)
    return condition


def find_browser():
    wanted = os.environ.get("CHROMIUM")
    if wanted:
        return shutil.which(wanted) or (wanted if os.access(wanted, os.X_OK) else None)
    for name in ("chromium", "chromium-headless-shell", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    return None


def browser_command(browser, profile, extra):
    command = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0"]
    # The sandbox needs user namespaces that root inside a container lacks.
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    return command + extra


def run_suite(program, args, env, page):
    run_env = {k: v for k, v in os.environ.items() if not k.startswith(("TESTRUN_", "TEST_", "XML_OUTPUT"))}
    run_env.update({"TESTRUN_HTML_PATH": page, "TESTRUN_EXPERIMENTAL": "1"})
    run_env.update(env)
    subprocess.run([os.path.join(examples_dir, program)] + args, env=run_env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)
    with open(page, encoding="utf-8") as file:
        return file.read()


def self_contained(label, text):
    """Nothing the page would fetch or run from elsewhere."""
    for pattern in (r"(?i)\bsrc\s*=", r"(?i)<link\b", r"(?i)@import", r"(?i)url\(", r"(?i)https?:", r"(?i)<script\b",
                    r"(?i)<iframe\b", r"(?i)<object\b", r"(?i)<embed\b"):
        check(re.search(pattern, text) is None, f"{label}: the page holds {pattern}")


class Structure(HTMLParser):
    """Every element closed where it was opened, in order; no markup
    character in the text that is not a reference; and no text where the
    page holds only elements (a stray character between them, or in a
    legend's colour box)."""
    void = {"meta", "br", "hr", "img", "input", "link", "col", "area", "base", "wbr", "source", "track", "embed", "param"}
    no_text = {"html", "head", "body", "header", "section", "article", "details", "dl", "div", "ul", "table", "tr",
               "svg", "i", "rect", "line"}

    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.open, self.faults = [], []

    def handle_starttag(self, tag, attrs):
        if tag not in self.void:
            self.open.append(tag)

    def handle_endtag(self, tag):
        if not self.open or self.open[-1] != tag:
            self.faults.append(f"</{tag}> closes {self.open[-1] if self.open else 'nothing'}")
        else:
            self.open.pop()

    def handle_data(self, data):
        if "<" in data or ">" in data:
            self.faults.append(f"markup in the text: {data[:80]!r}")
        if data.strip() and self.open and self.open[-1] in self.no_text:
            self.faults.append(f"text in <{self.open[-1]}>: {data[:80]!r}")


def well_formed(label, text):
    structure = Structure()
    structure.feed(text)
    structure.close()
    check(not structure.faults and not structure.open,
          f"{label}: the page is not well formed: {structure.faults[:3]}, left open {structure.open}")


def png_pixels(path):
    """The rows of an 8-bit RGB or RGBA PNG, as lists of (r, g, b)."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, chunks, header = 8, [], None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"a PNG of depth {depth}, colour type {colour}")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            up_left = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else up_left)) & 0xFF
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
        previous = line
    return rows


def dom_text(dom, element_id):
    """The text of the element with this id in the browser's DOM."""
    found = re.search(r'id="' + re.escape(element_id) + r'"[^>]*>(.*?)</', dom, re.S)
    return html.unescape(found.group(1)).strip() if found else None


browser = find_browser()
if not browser:
    print("SKIPPED: no Chromium found (set CHROMIUM, or install Debian's chromium): the HTML report is not "
          "checked in a browser")
    sys.exit(skipped)

os.makedirs(output_dir, exist_ok=True)
with scratch_dir("html-report-") as work:
    page = os.path.join(output_dir, "example_suite.html")
    text = run_suite("example_suite", ["--test-threads", "2"], {"TESTRUN_SLOWEST": "3"}, page)
    self_contained("example_suite", text)
    well_formed("example_suite", text)

    profile = os.path.join(work, "profile")
    os.mkdir(profile)
    loaded = subprocess.run(browser_command(browser, profile, ["--dump-dom", "file://" + page]),
                            capture_output=True, text=True, timeout=120)
    check(loaded.returncode == 0, f"the browser failed on the page ({loaded.returncode}): {loaded.stderr[-2000:]}")
    dom = loaded.stdout
    # What the page's own loading reported to the browser's console.
    for line in loaded.stderr.splitlines():
        check(not ("CONSOLE" in line or "Failed to load resource" in line or "net::ERR" in line),
              f"the page loaded with an error: {line}")

    counts = {"tests": "15", "passed": "6", "failed": "7", "ignored": "2", "filtered-out": "0"}
    for element, value in counts.items():
        check(dom_text(dom, element) == value, f"the page shows {element} {dom_text(dom, element)!r}, not {value}")
    check("test result: FAILED" in dom, "the page has no verdict")
    failure = re.search(r'<article class="failure" id="failure-\d+">\s*<h3>fails_check .*?</article>', dom, re.S)
    if check(failure is not None, "no failure block of fails_check"):
        block = html.unescape(failure.group(0))
        check("assertion `left == right` failed: the answer" in block, f"fails_check's block lacks its message: {block}")
        check("before the check" in block, f"fails_check's output is missing: {block}")
        # The output holds the failure block too; the page shows it once.
        check(block.count("panicked at tests/example/example_suite.cpp:22:5:") == 1,
              f"fails_check's failure block is shown more than once: {block}")
    # Output with control bytes and markup is escaped in the page, and the
    # browser shows it as the text it was (control bytes made visible).
    check("quote:&quot; back:\\ tab:\t cdata:]]&gt; pi:&lt;? bad:\ufffd\ufffd end" in text,
          "the hostile output is not escaped in the page")
    hostile = re.search(r'<h3>prints_hostile_bytes .*?</article>', dom, re.S)
    check(hostile is not None and 'ctl:\\u{1}\\u{1b}[31m red\\u{7f} quote:" back:\\ tab:\t cdata:]]> pi:<? bad:'
          in html.unescape(hostile.group(0)), "the browser does not show the hostile output as text")
    check(re.search(r'<section id="ignored">.*ignored_with_message: not today.*</section>', dom, re.S) is not None,
          "the ignored cases are missing")
    slowest = re.search(r'<section id="slowest">(.*?)</section>', dom, re.S)
    check(slowest is not None and slowest.group(1).count("<tr>") == 4 and "slow" in slowest.group(1),
          "the slowest cases are missing")
    timeline = re.search(r'<section id="timeline">(.*?)</section>', dom, re.S)
    if check(timeline is not None, "no timeline"):
        slices = re.findall(r'<rect [^>]*fill="(#[0-9a-f]+)"><title>([^<]*)</title>', timeline.group(1))
        check(len(slices) == 13 + 2, f"the timeline has {len(slices)} slices, not 13 cases, the set-up and the ending")
        check(any(t.startswith("fails_check: failed") and fill == "#c62828" for fill, t in slices),
              "fails_check is not a red slice")
        check(any(t.startswith("slow: passed") and fill == "#2e7d32" for fill, t in slices), "slow is not a green slice")
        # The time axis: six marks from the program's start, each later.
        marks = [float(m) for m in re.findall(r'text-anchor="[a-z]+">([0-9.]+)s</text>', timeline.group(1))]
        check(len(marks) == 6 and marks[0] == 0 and marks == sorted(marks) and marks[-1] >= 0.3,
              f"the time axis reads {marks}")

    # A failing case's block is in sight in a window of 1200x900.
    shot = os.path.join(output_dir, "example_suite.png")
    if os.path.exists(shot):
        os.remove(shot)
    taken = subprocess.run(browser_command(browser, profile, ["--screenshot=" + shot, "--window-size=1200,900",
                                                              "--hide-scrollbars", "file://" + page]),
                           capture_output=True, text=True, timeout=120)
    if check(taken.returncode == 0 and os.path.exists(shot), f"no screenshot: {taken.stderr[-2000:]}"):
        rows = png_pixels(shot)
        check(len(rows) == 900 and len(rows[0]) == 1200, f"a screenshot of {len(rows[0])}x{len(rows)}")
        border = sum(1 for row in rows for pixel in row if pixel == block_border)
        check(border >= 6 * 40, f"no failure block in sight: {border} pixels of its border")

    # A run that fail fast ended: the cases it never ran, with the reason.
    ended_page = os.path.join(output_dir, "example_suite_fail_fast.html")
    text = run_suite("example_suite", ["--test-threads", "1"], {"TESTBRIDGE_TEST_RUNNER_FAIL_FAST": "1"}, ended_page)
    well_formed("fail fast", text)
    loaded = subprocess.run(browser_command(browser, profile, ["--dump-dom", "file://" + ended_page]),
                            capture_output=True, text=True, timeout=120)
    dom = loaded.stdout
    check(dom_text(dom, "not-run") == "13", f"the page shows not run {dom_text(dom, 'not-run')!r}")
    not_run = re.search(r'<section id="not-run">\s*<h2>Not run \(13\)</h2>(.*?)</section>', dom, re.S)
    check(not_run is not None and not_run.group(1).count("<li>") == 13 and
          "slow: not run: the run ended after test 'expected_failure_non_text' failed (fail fast)" in not_run.group(1),
          "the cases not run are missing")

    # A case that passed on its second try, and one that failed every try.
    flaky_page = os.path.join(output_dir, "hostile_suite_retries.html")
    text = run_suite("hostile_suite", ["--exact", "flaky", "fails"],
                     {"TESTRUN_RETRIES": "1", "HOSTILE_FLAKY_DIR": work}, flaky_page)
    self_contained("hostile_suite", text)
    well_formed("hostile_suite", text)
    loaded = subprocess.run(browser_command(browser, profile, ["--dump-dom", "file://" + flaky_page]),
                            capture_output=True, text=True, timeout=120)
    dom = loaded.stdout
    check(dom_text(dom, "flaky") == "1", f"the page shows flaky {dom_text(dom, 'flaky')!r}")
    check(re.search(r'<section id="flaky">.*flaky: passed on try 2; first failure: fails on its first try', dom, re.S)
          is not None, "the flaky case is missing")
    check(re.search(r'<h3>fails .*?2 tries.*?<summary>try 1</summary>', dom, re.S) is not None,
          "the case that failed every try does not show its earlier try")
    # Each try is a bar of its own, and says which it was.
    titles = re.findall(r'<title>(flaky: [^<]*)</title>', dom)
    check(len(titles) == 2 and titles[0].startswith("flaky: failed, try 1 of 2") and
          titles[1].startswith("flaky: passed, try 2 of 2"), f"the tries of flaky on the timeline: {titles}")

    # A case stopped at its time limit: a mark where its bar ends.
    limit_page = os.path.join(output_dir, "hostile_suite_time_limit.html")
    text = run_suite("hostile_suite", ["--exact", "hangs"], {"TESTRUN_ISOLATE": "1", "TESTRUN_TIMEOUT": "1"}, limit_page)
    well_formed("time limit", text)
    check(re.search(r'<line [^>]*stroke="#000"[^>]*><title>hangs: time limit</title></line>', text) is not None,
          "no mark where the time limit stopped the case")

for problem in problems:
    print("problem:", problem)
print(f"{len(problems)} problems; the pages and the screenshot are in {output_dir}")
sys.exit(1 if problems else 0)
