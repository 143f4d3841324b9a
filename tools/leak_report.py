"""Reads LeakSanitizer logs and keeps the leaks that are the library's own.

Usage: python tools/leak_report.py SOURCE_DIR LOG...

The interpreter and the third-party extensions (numpy, scipy, CSPICE) leave much
memory unreleased at exit by design, so a leak counts only when a frame of its
allocation stack lies in a file under SOURCE_DIR (the library's src/). A few of
those are still the interpreter's own doing; EXPECTED lists them, each with the
reason. Any other sanitizer report in the logs (an AddressSanitizer error, undefined
behaviour) counts too. Prints everything counted and exits 1 if there is anything.
"""

import re
import sys

BLOCK = re.compile(
    r"^(Direct|Indirect) leak of (\d+) byte\(s\) in (\d+) object\(s\) allocated from:\n"
    r"((?:[ \t]+#.*\n?)+)",
    re.MULTILINE,
)
# "#3 0x7f.. in FUNCTION path/file.cpp:12[:5]", or "(module+0x..)" in place of the file
FRAME = re.compile(r"#\d+ 0x[0-9a-f]+ (?:in (.+?))? ?(\S+:\d+(?::\d+)?|\(\S+\+0x[0-9a-f]+\))?$")

# (reason, test on the list of (function, location) frames, innermost first)
EXPECTED = [
    (
        "Python 3.12 makes interned strings immortal and never frees them at exit; the module "
        "interns its attribute, function and argument names once while it executes its "
        "definition (PyInit runs pybind11_exec__ulvex_native).",
        lambda frames: frames[1][0] == "PyUnicode_New" and any("pybind11_exec__ulvex_native" in f for f, _ in frames),
    ),
]


def parse(text):
    for kind, size, count, stack in BLOCK.findall(text):
        frames = []
        for line in stack.splitlines():
            match = FRAME.search(line.strip())
            if match:
                frames.append((match.group(1) or "", match.group(2) or ""))
        yield kind, int(size), int(count), frames, stack


def main(source_dir, paths):
    source_dir = source_dir.rstrip("/") + "/"
    counted, expected = [], 0
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as log:
            text = log.read()
        if "ERROR: AddressSanitizer" in text or "runtime error:" in text:
            counted.append(f"{path}: sanitizer error report:\n{text}")
            continue
        for kind, size, count, frames, stack in parse(text):
            if not any(location.startswith(source_dir) for _, location in frames):
                continue
            if len(frames) > 1 and any(test(frames) for _, test in EXPECTED):
                expected += 1
                continue
            counted.append(f"{path}: {kind} leak of {size} byte(s) in {count} object(s) allocated from:\n{stack}")
    for entry in counted:
        print(entry)
    print(f"reports with a frame in {source_dir}: {len(counted)} (and {expected} leaks expected at interpreter exit)")
    return 1 if counted else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
