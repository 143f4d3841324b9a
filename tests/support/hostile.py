"""Runs hostile cases in their own interpreter under a timeout and a memory cap,
so that a crash, a hang or runaway memory fails the case instead of the run.

A child runs PRELUDE followed by the case's code and prints one JSON document as
its last line; ``outcome(call)`` records a call as ["ok", value] or
[exception type name, message].
"""

import json
import os
import resource
import subprocess
import sys
import textwrap

import pytest

CHILD_TIMEOUT_S = 120  # a guard against hangs, far above any case's running time
CHILD_MEMORY_BYTES = 3 << 30

PRELUDE = textwrap.dedent(
    """
    import json, math, os, sys
    import _ulvex_native as un

    def outcome(call):
        try:
            value = call()
        except BaseException as exc:
            return [type(exc).__name__, str(exc)]
        return ["ok", value]
    """
)


def sanitized():
    """True under a sanitizer runtime preloaded into the interpreter."""
    preload = os.environ.get("LD_PRELOAD", "")
    return "libasan" in preload or "libtsan" in preload


def run_child(code, env=None, memory_bytes=CHILD_MEMORY_BYTES, timeout_s=CHILD_TIMEOUT_S):
    """Runs PRELUDE + code in a fresh interpreter and returns its last line's JSON.

    Fails the calling test when the child is still running after timeout_s or
    ends with a non-zero status (a signal, an abort, an uncaught exception).
    Under a sanitizer runtime (which reserves terabytes of address space) the
    memory cap is the runtime's own resident-size limit instead of RLIMIT_AS."""
    child_env = dict(os.environ, **(env or {}))
    limit = None
    if sanitized():
        mb = memory_bytes >> 20
        for name in ("ASAN_OPTIONS", "TSAN_OPTIONS"):
            child_env[name] = ":".join(filter(None, [child_env.get(name, ""), f"hard_rss_limit_mb={mb}"]))
    else:

        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (memory_bytes, memory_bytes))

    try:
        run = subprocess.run(
            [sys.executable, "-c", PRELUDE + textwrap.dedent(code)],
            capture_output=True,
            text=True,
            env=child_env,
            timeout=timeout_s,
            preexec_fn=limit,
        )
    except subprocess.TimeoutExpired as exc:
        pytest.fail(f"child still running after {timeout_s} s: {exc.stderr!r}")
    assert run.returncode == 0, f"child ended with {run.returncode}: {run.stderr[-3000:]}"
    return json.loads(run.stdout.strip().splitlines()[-1])
