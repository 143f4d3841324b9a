"""Views of the library's records for comparing copies bit for bit: every float as
its eight bytes (so -0.0, infinities and NaN payloads count), every other value
with its type (so a bool does not pass for an int)."""

import struct


def bits(value):
    if isinstance(value, float):
        return "float", struct.pack("<d", value)
    if isinstance(value, (list, tuple)):
        return type(value).__name__, [bits(v) for v in value]
    return type(value).__name__, value


def properties(record):
    """{name: bits} of every instance property of the record's class."""
    cls = type(record)
    return {name: bits(getattr(record, name)) for name in dir(cls) if isinstance(getattr(cls, name), property)}
