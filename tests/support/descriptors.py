"""Open file descriptors of this process, to show a failed call left none behind."""

import contextlib
import gc
import os


def open_descriptors():
    # Handles of earlier tests may still wait in reference cycles for the collector.
    gc.collect()
    return len(os.listdir("/proc/self/fd"))


@contextlib.contextmanager
def no_descriptor_left():
    before = open_descriptors()
    yield
    assert open_descriptors() == before, "a failed call left a file descriptor open"
