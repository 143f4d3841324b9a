"""Every benchmark of this folder in one run, as one table.

Each bench_*.py script runs in its own interpreter (as it would alone: its own
imports, OpenMP runtime and heap), one after the other, and hands back its
comparisons through its measure(); this script prints them as one table with
the machine they ran on. The ratio is the peer's time over this module's: above
1, this module is faster. A peer named "same, ..." is this module itself in the
other setting (one thread, no cache): there the ratio is the speed-up.

    PYTHONPATH=build/dev python benchmarks/run_all.py [--quick] [--markdown] [--only NAME ...] [--verbose]

--quick repeats each timing fewer times (same work per call, noisier minima).
--verbose passes on each script's own report (its agreement checks included).
"""

import argparse
import datetime
import importlib
import json
import os
import pathlib
import platform
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
NAMES = sorted(p.stem[len("bench_") :] for p in HERE.glob("bench_*.py") if p.stem != "bench_support")
COLUMNS = ("benchmark", "operation", "module", "peer", "peer time", "ratio")


def machine_line(load_start, load_end):
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            model = next(line.split(":", 1)[1].strip() for line in cpuinfo if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    cores = os.cpu_count()
    usable = len(os.sched_getaffinity(0))
    date = datetime.datetime.now(datetime.UTC).strftime("%Y-%m-%d %H:%M UTC")
    return (
        f"{model}, {cores} cores ({usable} usable), Python {platform.python_version()}, {date}, "
        f"load average {load_start:.2f} at the start, {load_end:.2f} at the end"
    )


def three_digits(value):
    """At least three significant digits, trailing zeros kept (1.00, 36.0, 294)."""
    return f"{value:.{2 if value < 10 else 1 if value < 100 else 0}f}"


def seconds_text(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6)):
        if seconds >= scale:
            return f"{three_digits(seconds / scale)} {unit}"
    return f"{three_digits(seconds / 1e-9)} ns"


def run_one(name, quick, verbose):
    """The script's comparisons as lists, from a fresh interpreter; None if it failed."""
    with tempfile.TemporaryDirectory() as directory:
        rows_path = os.path.join(directory, "rows.json")
        command = [sys.executable, str(HERE / "run_all.py"), "--one", name, "--rows", rows_path]
        if quick:
            command.append("--quick")
        done = subprocess.run(
            command,
            stdout=None if verbose else subprocess.PIPE,
            stderr=None if verbose else subprocess.STDOUT,
            text=True,
        )
        if done.returncode != 0:
            if not verbose:
                sys.stderr.write(done.stdout)
            return None
        with open(rows_path) as rows:
            return json.load(rows)


def measure_one(name, quick, rows_path):
    """Child side: run one script's measure(), its report on stderr, its rows into rows_path."""
    sys.stdout = sys.stderr  # stdout of the parent may be the table's file
    module = importlib.import_module(f"bench_{name}")
    comparisons = module.measure(quick=quick)
    with open(rows_path, "w") as rows:
        json.dump([list(c) for c in comparisons], rows)


def table_rows(results):
    from bench_support import Comparison

    for name, rows in results:
        for row in map(Comparison._make, rows):
            yield (
                name,
                row.operation,
                seconds_text(row.seconds),
                row.peer,
                seconds_text(row.peer_seconds),
                f"{three_digits(row.ratio)}x",
            )


def text_table(rows):
    widths = [max(len(str(r[i])) for r in [COLUMNS, *rows]) for i in range(len(COLUMNS))]
    right = {2, 4, 5}

    def line(cells):
        return "  ".join(c.rjust(w) if i in right else c.ljust(w) for i, (c, w) in enumerate(zip(cells, widths)))

    return "\n".join([line(COLUMNS), line(["-" * w for w in widths])] + [line(r).rstrip() for r in rows])


def markdown_table(rows):
    head = "| " + " | ".join(COLUMNS) + " |"
    rule = "|" + "|".join("---:" if i in (2, 4, 5) else "---" for i in range(len(COLUMNS))) + "|"
    return "\n".join([head, rule] + ["| " + " | ".join(r) + " |" for r in rows])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="fewer repeats of each timing")
    parser.add_argument("--markdown", action="store_true", help="print the table as Markdown")
    parser.add_argument(
        "--only", nargs="+", choices=NAMES, metavar="NAME", help=f"run only these benchmarks (of: {', '.join(NAMES)})"
    )
    parser.add_argument("--verbose", action="store_true", help="pass on each script's own report")
    parser.add_argument("--one", choices=NAMES, help=argparse.SUPPRESS)
    parser.add_argument("--rows", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.one:
        measure_one(args.one, args.quick, args.rows)
        return 0

    try:
        importlib.import_module("_ulvex_native")
    except ImportError as error:
        raise SystemExit(f"cannot import _ulvex_native ({error}); run with PYTHONPATH=build/dev") from None

    load_start = os.getloadavg()[0]
    started = time.perf_counter()
    results, failed = [], []
    for name in args.only or NAMES:
        print(f"running bench_{name} ...", file=sys.stderr, flush=True)
        t0 = time.perf_counter()
        rows = run_one(name, args.quick, args.verbose)
        print(
            f"  bench_{name}: {'failed' if rows is None else 'done'} in {time.perf_counter() - t0:.1f} s",
            file=sys.stderr,
            flush=True,
        )
        if rows is None:
            failed.append(name)
        else:
            results.append((name, rows))
    elapsed = time.perf_counter() - started

    rows = list(table_rows(results))
    machine = machine_line(load_start, os.getloadavg()[0])
    mode = "Quick mode (fewer repeats)" if args.quick else "Full repeats"
    if args.markdown:
        print(f"Machine: {machine}. {mode}, {elapsed:.0f} s in all.\n")
        print(markdown_table(rows))
    else:
        print(f"Machine: {machine}")
        print(f"{mode}, {elapsed:.0f} s in all\n")
        print(text_table(rows))
    print(
        "\nratio = peer time / module time (above 1: the module is faster). A peer named 'same, ...' is "
        "this module itself in the other setting (one thread, no cache), so the ratio is the speed-up."
    )
    if failed:
        print(f"failed: {', '.join(failed)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
