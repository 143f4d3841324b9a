"""Hand-made SPK segments for the DAF files the tests write (support.daf_files):
(name, descriptor, words[, what was encoded]) tuples with known contents."""

from .daf_files import type13_words

DAY_S = 86400.0


def chebyshev_segment(name=b"CHEB", records=2, count=3, components=3, target=1, padding=0):
    """A type 2 (3 components) or type 3 (6) segment of records covering a day
    each from epoch 0; `padding` words past 2 + C K in each record must be skipped."""
    rows = [[[float(1000 * r + 100 * j + k) for k in range(count)] for j in range(components)] for r in range(records)]
    words = []
    for r, record in enumerate(rows):
        words += [(r + 0.5) * DAY_S, DAY_S / 2] + [c for row in record for c in row] + [-7.0] * padding
    words += [0.0, DAY_S, float(2 + components * count + padding), float(records)]
    return name, (0.0, records * DAY_S, target, 0, 1, 2 if components == 3 else 3), words, rows


def type13_segment(name=b"HERMITE", count=3, window=2, target=2):
    epochs = [i * DAY_S for i in range(count)]
    states = [[float(10 * i + k) for k in range(6)] for i in range(count)]
    words = type13_words(states, epochs, window)
    return name, (epochs[0], epochs[-1], target, 0, 1, 13), words, (epochs, states)


def segment(entry):
    return entry[:3]


def quadratic_type2_segment(start_et, end_et, init, intlen, records, target=1001):
    """A type 2 segment of quadratic records, constant term first in each row:
    x = 1000 (r + 1) + 10 s + T2(s), y = 2000 - 5 s + 0.5 T2(s), z = 3000 + 2 s - 0.25 T2(s)."""
    words = []
    for r in range(records):
        words += [init + (r + 0.5) * intlen, intlen / 2.0]
        words += [1000.0 * (r + 1), 10.0, 1.0, 2000.0, -5.0, 0.5, 3000.0, 2.0, -0.25]
    words += [init, intlen, 11.0, float(records)]
    return (f"seg {target}".encode(), (start_et, end_et, target, 0, 1, 2), words)


def quadratic_type13_segment(target, count=5, window=3, et0=0.0, step=21600.0):
    """States on a quadratic path, epochs every `step` seconds."""
    epochs = [et0 + i * step for i in range(count)]
    states = [[1.0e5 + 3.0 * i * i, -2.0e4 + i, 7.0 * i, 6.0 * i / step, 1.0 / step, 7.0 / step] for i in range(count)]
    return (f"t13 {target}".encode(), (epochs[0], epochs[-1], target, 0, 1, 13), type13_words(states, epochs, window))
