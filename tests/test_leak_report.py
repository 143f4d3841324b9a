"""The leak filter of tools/run_leak_check.sh on LeakSanitizer logs in the form the
GCC 12 runtime writes them: a leak counts only with a frame in the library's
sources, the module's interned names at import are expected, any other sanitizer
error counts whatever its frames."""

import importlib.util
import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[1]
SRC = "/checkout/src"
_spec = importlib.util.spec_from_file_location("leak_report", ROOT / "tools" / "leak_report.py")
leak_report = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(leak_report)

HEADER = "=================================================================\n==4242==ERROR: LeakSanitizer: detected memory leaks\n\n"
LIBRARY_NEW = """Direct leak of 24 byte(s) in 1 object(s) allocated from:
    #0 0x7fdd206b9628 in operator new[](unsigned long) ../../../../src/libsanitizer/asan/asan_new_delete.cpp:98
    #1 0x7fdce95be04e in use_lanes /checkout/src/ephemeris/chebyshev.cpp:77
    #2 0x7fdce95e3126 in ulvex::native::SpkSegmentEvaluator::position(double, double) const /checkout/src/ephemeris/spk_segment_evaluator.cpp:87
"""
BINDING_REFERENCE = """Direct leak of 19896 byte(s) in 829 object(s) allocated from:
    #0 0x7ff7456b89cf in __interceptor_malloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69
    #1 0x7ff744bc9711 in PyFloat_FromDouble Objects/floatobject.c:126
    #2 0x7fac1b6e3bab in doubles_to_list /checkout/src/bindings/bind_interpolation.cpp:28
    #3 0x7fac51dc5c66 in cfunction_vectorcall_O Objects/methodobject.c:509
"""
INDIRECT_LIBRARY = """Indirect leak of 48 byte(s) in 2 object(s) allocated from:
    #0 0x7fdd206b9628 in operator new(unsigned long) ../../../../src/libsanitizer/asan/asan_new_delete.cpp:95
    #1 0x7fdce95be04e in ulvex::native::NutationEpochCache::store(double) /checkout/src/time/nutation.cpp:210
"""
INTERPRETER = """Direct leak of 1044628 byte(s) in 20165 object(s) allocated from:
    #0 0x7ff7456b89cf in __interceptor_malloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69
    #1 0x7ff744c06da0 in PyUnicode_New Objects/unicodeobject.c:1251
    #2 0x7ff744c06da0 in PyUnicode_New Objects/unicodeobject.c:1197
    #3 0x7fac51e2823b in unicode_decode_utf8 Objects/unicodeobject.c:4693
"""
THIRD_PARTY = """Direct leak of 968 byte(s) in 11 object(s) allocated from:
    #0 0x7fef318b89cf in __interceptor_malloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69
    #1 0x48bac7  (/usr/lib/python3/dist-packages/spiceypy/utils/libcspice.so+0x48bac7)
    #2 0x7fff2c5aa933  ([stack]+0x20933)
"""
MODULE_NAMES = """Direct leak of 86 byte(s) in 1 object(s) allocated from:
    #0 0x7fac528b89cf in __interceptor_malloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69
    #1 0x7fac51e06da0 in PyUnicode_New Objects/unicodeobject.c:1251
    #2 0x7fac51db9593 in PyDict_SetItemString Objects/dictobject.c:3915
    #3 0x7fac1b4fa948 in pybind11::module_::add_object(char const*, pybind11::handle, bool) /venv/include/pybind11/pybind11.h:1735
    #4 0x7fac1b9538db in ulvex::native::bind_visibility_kernels(pybind11::module_&) /checkout/src/bindings/bind_visibility_kernels.cpp:70
    #5 0x7fac1b977b78 in pybind11_init__ulvex_native /checkout/src/bindings/module.cpp:67
    #6 0x7fac1b977b78 in pybind11_exec__ulvex_native /checkout/src/bindings/module.cpp:17
    #7 0x7fac51dc7c65 in PyModule_ExecDef Objects/moduleobject.c:440
"""
ASAN_ERROR = """=================================================================
==29000==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010 at pc 0x7f6c3a2288b5
READ of size 8 at 0x602000000010 thread T0
    #0 0x7f6c3a2288b5 in PyObject_GetAttr Objects/object.c:1044
"""
UB_ERROR = "/checkout/src/time/calendar.cpp:40:12: runtime error: signed integer overflow\n"


@pytest.mark.parametrize(
    "blocks, counted",
    [
        ([LIBRARY_NEW], 1),
        ([BINDING_REFERENCE], 1),
        ([INDIRECT_LIBRARY], 1),
        ([INTERPRETER, THIRD_PARTY], 0),
        ([MODULE_NAMES], 0),
        ([INTERPRETER, MODULE_NAMES, LIBRARY_NEW, THIRD_PARTY, BINDING_REFERENCE], 2),
    ],
    ids=[
        "library-new",
        "binding-reference",
        "indirect-library",
        "interpreter-and-third-party",
        "module-names",
        "mixed",
    ],
)
def test_only_the_library_leaks_count(tmp_path, capsys, blocks, counted):
    log = tmp_path / "asan.4242"
    log.write_text(HEADER + "\n".join(blocks) + "\nSUMMARY: AddressSanitizer: 1 byte(s) leaked in 1 allocation(s).\n")
    status = leak_report.main(SRC, [str(log)])
    out = capsys.readouterr().out
    assert status == (1 if counted else 0)
    assert f"reports with a frame in {SRC}/: {counted} " in out


@pytest.mark.parametrize("text", [ASAN_ERROR, UB_ERROR], ids=["address-error", "undefined-behaviour"])
def test_other_sanitizer_reports_count_wherever_they_are(tmp_path, capsys, text):
    log = tmp_path / "asan.29000"
    log.write_text(text)
    assert leak_report.main(SRC, [str(log)]) == 1
    assert text.splitlines()[-1].strip() in capsys.readouterr().out
