"""The type stub src/bindings/_ulvex_native.pyi against the built module.

The module keeps pybind11's generated signatures out of ``__doc__``, so the real
signatures are read from overload resolution instead: a call that no overload can
accept (an unknown keyword, with a probe object as the receiver of methods) fails
with a TypeError listing every overload, e.g.
"1. (self: _ulvex_native.Mat3, epsilon: typing.SupportsFloat | typing.SupportsIndex = 1e-12) -> bool".
Those lines are parsed and compared with the stub's parse tree: names both ways,
parameter names, order, positional-only markers, defaults, the types wherever
pybind11 states them exactly, class bases and which attributes are writable.
mypy then checks the stub itself and a usage script against it.
"""

from __future__ import annotations

import ast
import math
import os
import re
import shutil
import subprocess
import sys
import textwrap
from dataclasses import dataclass
from pathlib import Path

import pytest

import _ulvex_native as native

STUB = Path(__file__).resolve().parents[1] / "src" / "bindings" / "_ulvex_native.pyi"

# Class attributes that pybind11 itself puts on every bound class or enumeration.
BINDING_MACHINERY = {"__doc__", "__module__", "__dict__", "__weakref__", "_pybind11_conduit_v1_", "__entries"}

POSITIONAL_ONLY = "positional-only"
POSITIONAL_OR_KEYWORD = "positional-or-keyword"
KEYWORD_ONLY = "keyword-only"


class _Unconvertible:
    """No binding accepts an instance of this type."""


PROBE = _Unconvertible()
NO_DEFAULT = object()


@dataclass(frozen=True)
class Param:
    name: str | None  # None: the binding gives the argument no name
    kind: str
    default: object
    type: str | None  # normalised annotation; None when unstated or too loose to compare


@dataclass(frozen=True)
class Signature:
    params: tuple[Param, ...]
    returns: str | None


def _default_key(value: object) -> object:
    # True == 1 and 0 == 0.0, so a default keeps its type in comparisons.
    return value if value is NO_DEFAULT else (type(value).__name__, repr(value))


# ----------------------------------------------------------- type strings


def _walk(text: str):
    """(index, character, bracket depth) of every character outside quoted strings."""
    depth, quote = 0, None
    for i, ch in enumerate(text):
        if quote or ch in "\"'":
            quote = None if ch == quote else quote or ch
            continue
        depth -= ch in ")]}"
        yield i, ch, depth
        depth += ch in "([{"


def _split_top_level(text: str) -> list[str]:
    cuts = [i for i, ch, depth in _walk(text) if depth == 0 and ch == ","]
    bounds = zip([-1, *cuts], [*cuts, len(text)])
    return [text[a + 1 : b].strip() for a, b in bounds]


def _closing(text: str, opening: int) -> int:
    return next(opening + i for i, ch, depth in _walk(text[opening:]) if depth == 0 and ch in ")]}")


def _strip_annotated(text: str) -> str:
    """typing.Annotated[T, "FixedSize(n)"] -> T, innermost first."""
    marker = "typing.Annotated["
    while (start := text.find(marker)) >= 0:
        end = _closing(text, start + len(marker) - 1)
        inner = _split_top_level(text[start + len(marker) : end])[0]
        text = text[:start] + inner + text[end + 1 :]
    return text


# Bare containers and object: pybind11 converts these by hand, the stub is more precise.
_LOOSE = re.compile(r"\b(object|list|tuple|dict|Iterable|CapsuleType)\b(?!\[)")


def normalise_runtime_type(text: str) -> str | None:
    text = _strip_annotated(text)
    text = text.replace("typing.SupportsFloat | typing.SupportsIndex", "float")
    text = text.replace("typing.SupportsInt | typing.SupportsIndex", "int")
    for prefix in ("collections.abc.", "typing_extensions.", "typing.", "_ulvex_native."):
        text = text.replace(prefix, "")
    return None if _LOOSE.search(text) else text


def normalise_stub_type(node: ast.expr | None) -> str | None:
    if node is None:
        return None
    text = ast.unparse(node)
    return re.sub(r"Literal\[(True|False)\]", "bool", text)


def _runtime_default(text: str) -> object:
    if text in ("inf", "-inf", "nan"):
        return float(text)
    try:
        return ast.literal_eval(text)
    except (ValueError, SyntaxError):
        return text


def _stub_default(node: ast.expr) -> object:
    if isinstance(node, ast.Attribute) and ast.unparse(node) in ("math.inf", "math.nan"):
        return getattr(math, node.attr)
    return ast.literal_eval(node)


# ------------------------------------------------------ runtime signatures


def listed_overloads(call) -> list[str]:
    try:
        call()
    except TypeError as error:
        message = str(error)
    else:
        raise AssertionError("a call no overload can accept succeeded")
    lines = [m.group(1) for m in re.finditer(r"^\s+\d+\. (.*)$", message, re.MULTILINE)]
    assert lines, f"no overload list in: {message}"
    return lines


def parse_runtime_signature(line: str, drop_receiver: bool) -> Signature:
    opening = line.index("(")
    closing = _closing(line, opening)
    rest = line[closing + 1 :].strip()
    returns = normalise_runtime_type(rest[3:]) if rest.startswith("->") else None
    fields = [f for f in _split_top_level(line[opening + 1 : closing]) if f]
    params: list[Param] = []
    kind = POSITIONAL_ONLY if "/" in fields else POSITIONAL_OR_KEYWORD
    for field in fields:
        if field == "/":
            kind = POSITIONAL_OR_KEYWORD
            continue
        if field == "*":
            kind = KEYWORD_ONLY
            continue
        name, _, annotated = field.partition(": ")
        annotation, _, default_text = annotated.partition(" = ")
        default = _runtime_default(default_text) if default_text else NO_DEFAULT
        param_type = normalise_runtime_type(annotation)
        if param_type is not None and default is None and "None" not in param_type.split(" | "):
            param_type += " | None"
        unnamed = re.fullmatch(r"arg\d+", name) is not None
        params.append(Param(None if unnamed else name, POSITIONAL_ONLY if unnamed else kind, default, param_type))
    if drop_receiver:
        receiver = params.pop(0)
        assert receiver.name == "self", line
    return Signature(tuple(params), returns)


def runtime_signatures(owner: type | None, name: str) -> list[Signature]:
    if owner is None:
        function = getattr(native, name)
        lines = listed_overloads(lambda: function(PROBE, __probe__=PROBE))
        return [parse_runtime_signature(line, drop_receiver=False) for line in lines]
    attribute = vars(owner)[name]
    if isinstance(attribute, staticmethod):
        function = getattr(owner, name)
        lines = listed_overloads(lambda: function(PROBE, __probe__=PROBE))
        return [parse_runtime_signature(line, drop_receiver=False) for line in lines]
    lines = listed_overloads(lambda: attribute(PROBE, __probe__=PROBE))
    return [parse_runtime_signature(line, drop_receiver=True) for line in lines]


def constructor_signatures(cls: type, name: str = "__init__") -> list[Signature]:
    """Constructors and __setstate__ want a real, still uninitialised instance as receiver."""
    method = getattr(cls, name)
    blank = cls.__new__(cls)
    lines = listed_overloads(lambda: method(blank, PROBE, __probe__=PROBE))
    return [parse_runtime_signature(line, drop_receiver=False) for line in lines]


def is_bound_function(value: object) -> bool:
    return type(value).__name__ in ("builtin_function_or_method", "instancemethod")


def has_constructor(cls: type) -> bool:
    return is_bound_function(vars(cls).get("__init__"))


NEW_STYLE_CONSTRUCTORS = ("__init__", "__setstate__")


def runtime_member_signatures(cls: type, name: str) -> list[Signature]:
    if name in NEW_STYLE_CONSTRUCTORS:
        return constructor_signatures(cls, name)
    return runtime_signatures(cls, name)


# --------------------------------------------------------- stub contents

STUB_TREE = ast.parse(STUB.read_text(encoding="utf-8"))


def _decorator_names(node: ast.FunctionDef) -> list[str]:
    return [ast.unparse(d) for d in node.decorator_list]


def stub_signature(node: ast.FunctionDef, is_method: bool) -> Signature:
    args = node.args
    positional = [(a, POSITIONAL_ONLY) for a in args.posonlyargs] + [(a, POSITIONAL_OR_KEYWORD) for a in args.args]
    defaults = [NO_DEFAULT] * (len(positional) - len(args.defaults)) + [_stub_default(d) for d in args.defaults]
    params = [
        Param(a.arg, kind, default, normalise_stub_type(a.annotation))
        for (a, kind), default in zip(positional, defaults)
    ]
    for a, default in zip(args.kwonlyargs, args.kw_defaults):
        params.append(
            Param(
                a.arg,
                KEYWORD_ONLY,
                NO_DEFAULT if default is None else _stub_default(default),
                normalise_stub_type(a.annotation),
            )
        )
    assert args.vararg is None and args.kwarg is None, f"{node.name}: the bindings take no *args or **kwargs"
    if is_method and "staticmethod" not in _decorator_names(node):
        params.pop(0)
    return Signature(tuple(params), normalise_stub_type(node.returns))


@dataclass
class StubClass:
    node: ast.ClassDef
    methods: dict[str, list[ast.FunctionDef]]
    properties: dict[str, tuple[str | None, bool]]  # name -> (type, writable)
    class_variables: dict[str, str]
    bases: list[str]


def collect_class(node: ast.ClassDef) -> StubClass:
    methods: dict[str, list[ast.FunctionDef]] = {}
    properties: dict[str, tuple[str | None, bool]] = {}
    class_variables: dict[str, str] = {}
    for item in node.body:
        if isinstance(item, ast.FunctionDef):
            decorators = _decorator_names(item)
            if "property" in decorators:
                properties[item.name] = (normalise_stub_type(item.returns), False)
            elif f"{item.name}.setter" in decorators:
                properties[item.name] = (properties[item.name][0], True)
            else:
                methods.setdefault(item.name, []).append(item)
        elif isinstance(item, ast.AnnAssign) and isinstance(item.target, ast.Name):
            annotation = ast.unparse(item.annotation)
            if annotation.startswith("ClassVar["):
                class_variables[item.target.id] = annotation[len("ClassVar[") : -1]
            else:
                properties[item.target.id] = (annotation, True)
        elif not (isinstance(item, ast.Expr) and isinstance(item.value, ast.Constant)):
            raise AssertionError(f"unexpected statement in stub class {node.name}: {ast.unparse(item)}")
    return StubClass(node, methods, properties, class_variables, [ast.unparse(b) for b in node.bases])


STUB_FUNCTIONS: dict[str, list[ast.FunctionDef]] = {}
STUB_CLASSES: dict[str, StubClass] = {}
STUB_ALIASES: dict[str, str] = {}
STUB_VARIABLES: dict[str, str] = {}
for _node in STUB_TREE.body:
    if isinstance(_node, ast.FunctionDef):
        STUB_FUNCTIONS.setdefault(_node.name, []).append(_node)
    elif isinstance(_node, ast.ClassDef):
        STUB_CLASSES[_node.name] = collect_class(_node)
    elif isinstance(_node, ast.Assign):
        (_target,) = _node.targets
        STUB_ALIASES[_target.id] = ast.unparse(_node.value)
    elif isinstance(_node, ast.AnnAssign):
        STUB_VARIABLES[_node.target.id] = ast.unparse(_node.annotation)

STUB_NAMES = set(STUB_FUNCTIONS) | set(STUB_CLASSES) | set(STUB_ALIASES) | set(STUB_VARIABLES)
RUNTIME_NAMES = {name for name in vars(native) if not (name.startswith("__") and name.endswith("__"))}
RUNTIME_CLASSES = sorted(
    name for name in RUNTIME_NAMES if isinstance(getattr(native, name), type) and name not in STUB_ALIASES
)
RUNTIME_FUNCTIONS = sorted(name for name in RUNTIME_NAMES if is_bound_function(getattr(native, name)))


# ------------------------------------------------------------ comparison


def _matches(runtime: Signature, stub: Signature) -> bool:
    if len(runtime.params) != len(stub.params):
        return False
    for r, s in zip(runtime.params, stub.params):
        if r.kind != s.kind or _default_key(r.default) != _default_key(s.default):
            return False
        if r.name is not None and r.name != s.name:
            return False
    return True


def _describe(signatures: list[Signature]) -> list[str]:
    return [
        ", ".join(
            f"{p.name or '_'}{'' if p.default is NO_DEFAULT else '=' + repr(p.default)}"
            f"{'/' if p.kind == POSITIONAL_ONLY else ''}"
            for p in s.params
        )
        for s in signatures
    ]


def compare_signatures(label: str, runtime: list[Signature], stub: list[Signature], *, compare_returns: bool = True):
    # Overloads that differ only in their types collapse (a doubly registered
    # overload at run time; Literal-typed overloads in the stub).
    runtime_distinct: list[Signature] = []
    for s in runtime:
        if not any(_matches(s, t) and _matches(t, s) for t in runtime_distinct):
            runtime_distinct.append(s)
    stub_distinct: list[Signature] = []
    for s in stub:
        if not any(_matches(t, s) for t in stub_distinct):
            stub_distinct.append(s)
    module_form, stub_form = " | ".join(_describe(runtime_distinct)), " | ".join(_describe(stub_distinct))
    assert len(runtime_distinct) == len(stub_distinct) and all(
        _matches(r, s) for r, s in zip(runtime_distinct, stub_distinct)
    ), f"{label}: module has ({module_form}), stub has ({stub_form})"

    problems = []
    for s in stub:
        candidates = [r for r in runtime if _matches(r, s)]
        for index, param in enumerate(s.params):
            stated = {r.params[index].type for r in candidates}
            if None not in stated and param.type not in stated:
                problems.append(f"{label}: parameter {param.name}: stub {param.type}, module {sorted(stated)}")
        stated_returns = {r.returns for r in candidates}
        if compare_returns and None not in stated_returns and s.returns not in stated_returns:
            problems.append(f"{label}: returns: stub {s.returns}, module {sorted(stated_returns)}")
    assert not problems, "\n".join(problems)


# ----------------------------------------------------------------- tests


def test_stub_names_module_docstring():
    assert ast.get_docstring(STUB_TREE) == native.__doc__


def test_every_module_name_is_in_the_stub_and_back():
    assert sorted(RUNTIME_NAMES - STUB_NAMES) == [], "in the module, missing from the stub"
    assert sorted(STUB_NAMES - RUNTIME_NAMES) == [], "in the stub, missing from the module"


def test_stub_kinds_agree_with_module_objects():
    for name in STUB_FUNCTIONS:
        assert is_bound_function(getattr(native, name)), name
    for name in STUB_CLASSES:
        assert isinstance(getattr(native, name), type), name
        assert getattr(native, name).__name__ == name, name
    for name, target in STUB_ALIASES.items():
        assert getattr(native, name) is getattr(native, target), name
    for name, annotation in STUB_VARIABLES.items():
        assert type(getattr(native, name)) is getattr(native, annotation), name


def _is_interpreter_new(cls: type) -> bool:
    new = vars(cls).get("__new__")
    return type(new) is type(object.__new__) and new.__self__ is cls and new.__name__ == "__new__"


@pytest.mark.parametrize("name", RUNTIME_FUNCTIONS)
def test_module_function_signature(name):
    stub = [stub_signature(node, is_method=False) for node in STUB_FUNCTIONS[name]]
    compare_signatures(name, runtime_signatures(None, name), stub)


@pytest.mark.parametrize("class_name", RUNTIME_CLASSES)
def test_class_members_and_bases(class_name):
    cls = getattr(native, class_name)
    stub = STUB_CLASSES[class_name]
    runtime_bases = [b.__name__ for b in cls.__bases__ if b.__name__ != "pybind11_object"]
    assert stub.bases == runtime_bases
    runtime_members = set(vars(cls)) - BINDING_MACHINERY
    if _is_interpreter_new(cls):  # the allocation entry the interpreter gives a type with its own tp_new
        runtime_members.discard("__new__")
    if not has_constructor(cls):
        runtime_members.discard("__init__")
    stub_members = set(stub.methods) | set(stub.properties) | set(stub.class_variables)
    assert sorted(runtime_members - stub_members) == [], "in the module class, missing from the stub"
    assert sorted(stub_members - runtime_members) == [], "in the stub class, missing from the module"


@pytest.mark.parametrize("class_name", RUNTIME_CLASSES)
def test_class_callables_signatures(class_name):
    cls = getattr(native, class_name)
    stub = STUB_CLASSES[class_name]
    for name, nodes in stub.methods.items():
        attribute = vars(cls)[name]
        if isinstance(attribute, staticmethod):
            assert all("staticmethod" in _decorator_names(n) for n in nodes), f"{class_name}.{name} is static"
        else:
            assert not any("staticmethod" in _decorator_names(n) for n in nodes), f"{class_name}.{name}"
        runtime = runtime_member_signatures(cls, name)
        compare_signatures(
            f"{class_name}.{name}",
            runtime,
            [stub_signature(n, is_method=True) for n in nodes],
            compare_returns=name not in NEW_STYLE_CONSTRUCTORS,
        )


@pytest.mark.parametrize("class_name", RUNTIME_CLASSES)
def test_class_attributes_types_and_writability(class_name):
    cls = getattr(native, class_name)
    stub = STUB_CLASSES[class_name]
    for name, (stub_type, writable) in stub.properties.items():
        attribute = vars(cls)[name]
        assert isinstance(attribute, property), f"{class_name}.{name} is not an attribute"
        assert (attribute.fset is not None) == writable, f"{class_name}.{name}: writable differs"
        line = listed_overloads(lambda: attribute.fget(PROBE, __probe__=PROBE))[0]
        runtime_type = normalise_runtime_type(line.rpartition(" -> ")[2])
        if runtime_type is not None:
            assert stub_type == runtime_type, f"{class_name}.{name}"
    for name, annotation in stub.class_variables.items():
        value = getattr(cls, name)
        if annotation == class_name:
            assert type(value) is cls, f"{class_name}.{name}"
        else:
            assert type(value).__name__ == annotation.partition("[")[0], f"{class_name}.{name}"


def test_enumeration_members_are_listed():
    members = {
        name for name, annotation in STUB_CLASSES["EventType"].class_variables.items() if annotation == "EventType"
    }
    assert members == set(native.EventType.__members__)


def test_checker_sees_positional_only_defaults_and_types():
    """The harvesting itself, on signatures whose form is known."""
    (signature,) = runtime_signatures(native.Mat3, "is_orthonormal")
    assert signature == Signature((Param("epsilon", POSITIONAL_OR_KEYWORD, 1e-12, "float"),), "bool")
    (signature,) = runtime_signatures(None, "find_stations")
    assert [p.kind for p in signature.params] == [POSITIONAL_ONLY] * 5
    assert [p.name for p in signature.params] == [None] * 5
    (signature,) = runtime_signatures(native.LolaPointCloud, "project_max_radius_per_pa_bin")
    assert signature.params[6].default == math.inf
    assert signature.params[7] == Param("raw_radius_min_km", POSITIONAL_OR_KEYWORD, None, "float | None")
    assert len(runtime_signatures(None, "angular_separation")) == 3
    mat3 = constructor_signatures(native.Mat3)
    assert [len(s.params) for s in mat3] == [0, 1]
    assert mat3[1].params[0].type == "Sequence[Sequence[float]]"


# ------------------------------------------------------------------- mypy

USAGE = textwrap.dedent(
    """
    import _ulvex_native as native

    v: native.Vec3 = native.radec_to_vec3(10.0, 20.0)
    ra, dec, dist = native.vec3_to_radec(v)
    m = native.Mat3.rot_z(0.5).compose(native.Mat3.identity())
    rows: list[list[float]] = m.data
    m.data = ((1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0))
    separation: float = native.angular_separation(v, m.mul_vec(v))
    root: float = native.brent_root(lambda x: x * x - 2.0, 0.0, 2.0, tol=1e-10)
    values, rates = native.spk_chebyshev_series_bulk_evaluate([[[1.0, 2.0]]], [0], [0.5], [1.0], True)
    first_rate: list[float] = rates[0]
    cloud = native.LolaPointCloud([1.0], [0.0], [0.0])
    maxima = cloud.project_max_radius_per_pa_bin(v, v, v, 0.0, 10.0, 1.0, raw_radius_min_km=None)
    counts: list[int] = maxima.bin_indices
    kind: native.EventType = native.STATION
    event_jd: float | None = native.find_sun_at_alt(
        native.FixedStarEvaluator(1.0, 2.0, 0.0, 0.0, 0.0, 0.0), 2451545.0, 45.0, 7.0, -6.0, True
    )
    same: bool = native.LagrangeEvaluator is native.Type13Evaluator
    """
)

# Each line must be rejected, with the given mypy error code.
MISTAKES = {
    'native.julian_day("2000", 1, 1)': "arg-type",
    "native.Vec3(1.0, 2.0)": "call-arg",
    "native.Vec3(x=1.0, y=2.0, z=3.0)": "call-arg",
    "native.find_stations(target=None, observer=None, a=0.0, b=1.0, dt=1.0)": "call-arg",
    "native.radec_to_vec3(1.0, 2.0).norm().bit_length()": "attr-defined",
    "def _(event: native.OccultationEvent) -> None: event.t_mid = 0.0": "misc",
    "native.spk_chebyshev_series_bulk_evaluate([[[1.0]]], [0], [0.5], [1.0], False)[1][0]": "index",
}


def _mypy(tmp_path: Path, *arguments: str, stub_dir: Path | None) -> subprocess.CompletedProcess[str]:
    environment = dict(os.environ)
    environment.pop("MYPYPATH", None)
    if stub_dir is not None:
        environment["MYPYPATH"] = str(stub_dir)
    return subprocess.run(
        [
            sys.executable,
            "-m",
            "mypy",
            "--strict",
            "--no-error-summary",
            "--show-error-codes",
            "--cache-dir",
            os.devnull,
            "--python-version",
            "3.12",
            *arguments,
        ],
        cwd=tmp_path,
        env=environment,
        capture_output=True,
        text=True,
        check=False,
    )


@pytest.fixture
def stub_dir(tmp_path):
    pytest.importorskip("mypy", reason="mypy is not installed (it is in the test extra)")
    directory = tmp_path / "stubs"
    directory.mkdir()
    shutil.copy(STUB, directory / "_ulvex_native.pyi")
    return directory


def test_mypy_strict_accepts_the_stub(stub_dir, tmp_path):
    result = _mypy(tmp_path, str(stub_dir / "_ulvex_native.pyi"), stub_dir=None)
    assert result.returncode == 0, result.stdout + result.stderr


def test_mypy_strict_accepts_typical_use_and_rejects_mistakes(stub_dir, tmp_path):
    (tmp_path / "usage.py").write_text(USAGE, encoding="utf-8")
    result = _mypy(tmp_path, "usage.py", stub_dir=stub_dir)
    assert result.returncode == 0, result.stdout + result.stderr

    script = "import _ulvex_native as native\n" + "".join(f"{line}\n" for line in MISTAKES)
    (tmp_path / "mistakes.py").write_text(script, encoding="utf-8")
    result = _mypy(tmp_path, "mistakes.py", stub_dir=stub_dir)
    reported = {
        int(m.group(1)): m.group(2)
        for m in re.finditer(r"mistakes\.py:(\d+): error: .*\[([\w-]+)\]$", result.stdout, re.MULTILINE)
    }
    expected = {number: code for number, code in enumerate(MISTAKES.values(), start=2)}
    assert reported == expected, result.stdout


def test_mypy_finds_the_installed_stub(tmp_path):
    """After pip install, mypy reads the stub package for `import _ulvex_native`."""
    pytest.importorskip("mypy", reason="mypy is not installed (it is in the test extra)")
    site = Path(native.__file__).parent
    if site.name != "site-packages":
        pytest.skip("the module under test is a development build, not an installed one")
    # mypy resolves a single-file module only through the stub package; the copy
    # beside the module serves checkers that look there.
    for installed in (site / "_ulvex_native-stubs" / "__init__.pyi", site / "_ulvex_native.pyi"):
        assert installed.read_bytes() == STUB.read_bytes(), f"{installed} is stale"
    # The stub package marks the module as typed; a py.typed at the root of site-packages would
    # claim every top-level module there.
    assert not (site / "py.typed").exists()
    assert (site / "ulvex" / "py.typed").is_file()
    (tmp_path / "mistake.py").write_text(
        'import _ulvex_native\n_ulvex_native.julian_day("2000", 1, 1)\n', encoding="utf-8"
    )
    result = _mypy(tmp_path, "mistake.py", stub_dir=None)
    assert re.search(r"mistake\.py:2: error: .*\[arg-type\]", result.stdout), result.stdout
