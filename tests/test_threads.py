"""Many Python threads share one kernel handle and one composite evaluator while one
thread closes the handle midway: no crash, no deadlock, no wrong value."""

import random
import threading

import pytest

import _ulvex_native as native

pytestmark = pytest.mark.threads


CLOSED = "native SPK kernel handle is closed"


def test_shared_handle_and_composite_under_threads(de421_path, monkeypatch):
    # A cache of 3 for 15 segments keeps loads and evictions going all the time.
    monkeypatch.setenv("ULVEX_NATIVE_SEGMENT_CACHE_MAX", "3")
    reference = native.open_spk_kernel(de421_path)
    specs = [(d[6], d[7], d[5]) for d in (s["descriptor"] for s in reference.catalog()["summaries"])]
    rng = random.Random(3)
    epochs = [rng.uniform(2415100.0, 2469700.0) for _ in range(64)]
    expected = {(spec, jd): reference.segment_position(*spec, jd) for spec in specs for jd in epochs}

    handle = native.open_spk_kernel(de421_path)
    by_body = {s["descriptor"][2]: s["descriptor"] for s in handle.catalog()["summaries"]}
    moon, earth = (handle.load_segment_evaluator(d[6], d[7], d[5]) for d in (by_body[301], by_body[399]))
    composite = native.RelativeEvaluator(native.SumEvaluator(moon, earth), native.NegateEvaluator(earth))
    ref_moon, ref_earth = (reference.load_segment_evaluator(d[6], d[7], d[5]) for d in (by_body[301], by_body[399]))
    composite_expected = {
        jd: [(m + e) - (-e) for m, e in zip(ref_moon.evaluate(jd), ref_earth.evaluate(jd))] for jd in epochs
    }

    errors = []
    progress = [0]
    lock = threading.Lock()
    start = threading.Barrier(9)

    def record(message):
        with lock:
            errors.append(message)

    def positions(seed):
        # Runs on until it has seen the handle closed a few times.
        r = random.Random(seed)
        start.wait()
        closed_seen = 0
        for _ in range(20000):
            spec, jd = r.choice(specs), r.choice(epochs)
            try:
                if r.random() < 0.5:
                    got = handle.segment_position(*spec, jd)
                else:
                    got = handle.load_segment_evaluator(*spec).position(jd)
            except RuntimeError as exc:
                if str(exc) != CLOSED:
                    record(repr(exc))
                closed_seen += 1
                if closed_seen == 20:
                    return
                continue
            if got != expected[spec, jd]:
                record(f"position {spec} {jd}: {got}")
            with lock:
                progress[0] += 1
        record("the handle was never seen closed")

    def batches(seed):
        r = random.Random(seed)
        start.wait()
        for _ in range(60):
            requests = [(*r.choice(specs), r.choice(epochs)) for _ in range(50)]
            try:
                got = handle.batch_segment_position_requests(requests)
            except RuntimeError as exc:
                if str(exc) != CLOSED:
                    record(repr(exc))
                continue
            if got != [expected[(q[0], q[1], q[2]), q[3]] for q in requests]:
                record("batch mismatch")

    def composites(seed):
        r = random.Random(seed)
        start.wait()
        for _ in range(3000):
            jd = r.choice(epochs)
            if r.random() < 0.2:
                chosen = [r.choice(epochs) for _ in range(8)]
                if composite.evaluate_batch(chosen) != [composite_expected[t] for t in chosen]:
                    record("composite batch mismatch")
            elif composite.evaluate(jd) != composite_expected[jd]:
                record(f"composite {jd}")

    def closer():
        start.wait()
        while True:
            with lock:
                if progress[0] > 1500:
                    break
            threading.Event().wait(0.001)
        handle.close()

    threads = [threading.Thread(target=positions, args=(k,)) for k in range(3)]
    threads += [threading.Thread(target=batches, args=(10 + k,)) for k in range(2)]
    threads += [threading.Thread(target=composites, args=(20 + k,)) for k in range(3)]
    threads.append(threading.Thread(target=closer))
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
    assert not any(t.is_alive() for t in threads), "a thread is still running: deadlock"
    assert errors == []
    assert handle.segment_cache_size() == 0
    # Evaluators taken before the close still work.
    d = by_body[301]
    assert moon.position(epochs[0]) == expected[(d[6], d[7], d[5]), epochs[0]]
