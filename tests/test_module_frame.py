"""The module frame: import gate, docstring, CPU probe and argument conversion rules."""

import glob
import os
import shutil
import subprocess
import sys
import sysconfig

import pytest

import _ulvex_native as un


def test_docstring_and_cpu_probe():
    assert un.__doc__ == "Ulvex Native Backend Forge"
    first = un._runtime_avx2_available()
    assert isinstance(first, bool)
    assert un._runtime_avx2_available() is first


def _other_interpreters():
    """Python 3.11 and 3.13 interpreters of this machine (pyenv or PATH)."""
    found = {}
    roots = []
    try:
        roots.append(subprocess.run(["pyenv", "root"], capture_output=True, text=True, check=True).stdout.strip())
    except (OSError, subprocess.CalledProcessError):
        pass
    roots.append(os.path.expanduser("~/.pyenv"))
    for minor in ("3.11", "3.13"):
        candidates = [shutil.which(f"python{minor}")]
        for root in roots:
            candidates += sorted(glob.glob(os.path.join(root, "versions", f"{minor}*", "bin", f"python{minor}")))
        for exe in candidates:
            if not exe:
                continue
            try:
                out = subprocess.run(
                    [exe, "-c", "import sys; print(sys.version_info[:2])"], capture_output=True, text=True, timeout=30
                )
            except (OSError, subprocess.TimeoutExpired):
                continue
            if out.returncode == 0 and out.stdout.strip() == str(tuple(int(p) for p in minor.split("."))):
                found[minor] = exe
                break
    return found


OTHERS = _other_interpreters()


@pytest.mark.parametrize("minor", ["3.11", "3.13"])
def test_version_gate_refuses_other_interpreters(minor, tmp_path):
    exe = OTHERS.get(minor)
    if exe is None:
        pytest.skip(f"no Python {minor} interpreter on this machine")
    suffix = subprocess.run(
        [exe, "-c", "import sysconfig; print(sysconfig.get_config_var('EXT_SUFFIX'))"],
        capture_output=True,
        text=True,
        check=True,
    ).stdout.strip()
    shutil.copy(un.__file__, tmp_path / f"_ulvex_native{suffix}")
    # 3.13 lacks symbols a 3.12 module links against; lazy binding lets the gate run first.
    script = (
        "import os, sys\n"
        "sys.setdlopenflags(os.RTLD_LAZY)\n"
        f"sys.path.insert(0, {str(tmp_path)!r})\n"
        "try:\n"
        "    import _ulvex_native\n"
        "except ImportError as e:\n"
        "    print('IMPORT-ERROR:' + str(e))\n"
        "    print('VERSION:' + sys.version)\n"
    )
    out = subprocess.run([exe, "-c", script], capture_output=True, text=True, timeout=60)
    lines = dict(line.split(":", 1) for line in out.stdout.splitlines() if ":" in line)
    assert "IMPORT-ERROR" in lines, out.stdout + out.stderr
    message = out.stdout.split("IMPORT-ERROR:", 1)[1].split("\nVERSION:", 1)[0]
    version = out.stdout.split("\nVERSION:", 1)[1].rstrip("\n")
    assert message == (
        "Python version mismatch: module was compiled for Python 3.12, "
        f"but the interpreter version is incompatible: {version}."
    )


def test_only_the_init_symbol_is_exported():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm not available")
    out = subprocess.run([nm, "-D", "--defined-only", un.__file__], capture_output=True, text=True, check=True)
    exported = [line.split()[-1] for line in out.stdout.splitlines() if " T " in line]
    assert exported == ["PyInit__ulvex_native"]


class FloatLike:
    def __float__(self):
        return 2.5


class IndexLike:
    def __index__(self):
        return 3


def test_scalar_conversions():
    # floats accept ints and objects with __float__ or __index__
    assert un.earth_rotation_angle(FloatLike()) == un.earth_rotation_angle(2.5)
    assert un.earth_rotation_angle(IndexLike()) == un.earth_rotation_angle(3.0)
    # ints accept __index__ objects but not floats
    assert un.julian_day(IndexLike(), 1, 1) == un.julian_day(3, 1, 1)
    with pytest.raises(TypeError):
        un.julian_day(2000, 1.0, 1)
    with pytest.raises(TypeError):
        un.earth_rotation_angle(None)
    with pytest.raises(TypeError):
        un.earth_rotation_angle("2451545.0")


def test_fixed_size_arguments_reject_other_lengths_with_type_error():
    with pytest.raises(TypeError):
        un.Mat3([[1, 0, 0], [0, 1, 0], [0, 0, 1], [0, 0, 0]])
    with pytest.raises(TypeError):
        un.vec3_to_radec((1, 2, 3))  # a sequence is not a Vec3


def test_library_errors_map_to_python_types():
    with pytest.raises(RuntimeError) as info:
        un.Mat3().inverse()
    assert type(info.value) is RuntimeError
    assert str(info.value) == "Mat3::inverse: matrix is singular"


def test_interpreter_is_312():
    assert sys.version_info[:2] == (3, 12)
    assert sysconfig.get_config_var("EXT_SUFFIX") in un.__file__
