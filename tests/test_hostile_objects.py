"""Objects whose constructor never ran, and objects shared across threads while
the module works on them. Every case runs in its own interpreter under a timeout
and a memory cap (support.hostile), so a crash fails the case, not the run.

An instance made by ``X.__new__(X)``, or by a NEWOBJ pickle that carries no
state, holds no C++ value. Every member of every class, and every parameter of
every function or method that accepts the class, is called with such an
instance; the call lists come from the type stub (whose signatures
test_type_stub.py checks against the module), so a new binding is covered as
soon as it is declared there.
"""

import ast
import pathlib
import re

import pytest

from support.hostile import run_child

STUB = pathlib.Path(__file__).resolve().parents[1] / "src" / "bindings" / "_ulvex_native.pyi"
TREE = ast.parse(STUB.read_text())
CLASSES = {node.name: node for node in TREE.body if isinstance(node, ast.ClassDef)}
FUNCTIONS = [node for node in TREE.body if isinstance(node, ast.FunctionDef)]


def uninitialized(name):
    return [
        "TypeError",
        f"{name} instance is uninitialized: neither __init__ nor __setstate__ ran",
    ]


# pybind11's own refusal where a binding takes the instance through its
# shared_ptr holder, which an unconstructed instance does not have.
NO_HOLDER = [
    "RuntimeError",
    "Unable to cast from non-held to held instance (T& to Holder<T>) (#define "
    "PYBIND11_DETAILED_ERROR_MESSAGES or compile in debug mode for type information)",
]

EVALUATOR = "un.ChebyshevEvaluator(-1e12, 2e12, 1, 3, 1, [0.0, 0.0, 0.0])"

# A valid argument for each annotation met before the parameter under test.
SAMPLES = {
    "float": "1.0",
    "float | None": "1.0",
    "int": "1",
    "bool": "True",
    "str": "'x'",
    "object": "1.0",
    "Sequence[float]": "[1.0, 2.0, 3.0]",
    "Sequence[Sequence[float]]": "[[1.0, 2.0, 3.0]]",
    "Sequence[Sequence[Sequence[float]]]": "[[[1.0, 2.0, 3.0]]]",
    "Sequence[int]": "[1]",
    "Sequence[str]": "['x']",
    "Iterable[Sequence[int]]": "[(1, 2, 3)]",
    "Iterable[Sequence[float]]": "[(1.0, 2.0, 3.0)]",
    "Sequence[tuple[int, float, float]]": "[(1, 1.0, 1.0)]",
    "dict[str, list[tuple[int, int, int]]]": "{'x': [(1, 2, 3)]}",
    "Callable[[float], float]": "(lambda t: t)",
    "Callable[[float], Vec3]": "(lambda t: un.Vec3(1.0, 2.0, 3.0))",
    "IEvaluator": EVALUATOR,
    "IEvaluator | None": EVALUATOR,
    "Vec3": "un.Vec3(1.0, 2.0, 3.0)",
    "Mat3": "un.Mat3()",
    "NutationEpochCache | None": "un.NutationEpochCache()",
    "Sequence[Point2D]": "[un.Point2D(1.0, 2.0)]",
}

# A constructed instance of each class whose methods take another bound class.
SELVES = {"SearchPool": "un.SearchPool()", "Mat3": "un.Mat3()", "LolaPointCloud": "un.LolaPointCloud()"}


def stub_bases(name):
    """The class and its stub ancestors."""
    out = [name]
    for base in CLASSES[name].bases:
        if isinstance(base, ast.Name) and base.id in CLASSES:
            out += stub_bases(base.id)
    return out


def decorators(fn):
    return {ast.unparse(d) for d in fn.decorator_list}


def parameters(fn):
    """(name, annotation, required) of every parameter but self/cls."""
    args = fn.args.posonlyargs + fn.args.args
    defaults = [None] * (len(args) - len(fn.args.defaults)) + fn.args.defaults
    out = [(a.arg, ast.unparse(a.annotation) if a.annotation else "", d is None) for a, d in zip(args, defaults)]
    if out and out[0][0] in ("self", "cls"):
        out = out[1:]
    assert not fn.args.kwonlyargs, f"{fn.name}: keyword-only parameters are not generated"
    return out


def filler(params):
    """Valid values for the required parameters after the one under test:
    pybind11 needs every required argument present (and not None where None is
    refused) before it loads any, and loads none past a failing load."""
    return [SAMPLES[annotation] for _, annotation, required in params if required]


def member_calls(name):
    """(label, expression) for every member of the class and its stub bases, on u."""
    calls = []
    for owner in stub_bases(name):
        for node in CLASSES[owner].body:
            if isinstance(node, ast.AnnAssign) and not ast.unparse(node.annotation).startswith("ClassVar"):
                field = node.target.id  # a read-write field
                calls.append((f"{owner}.{field}", f"u.{field}"))
                calls.append((f"{owner}.{field} =", f"setattr(u, {field!r}, {SAMPLES[ast.unparse(node.annotation)]})"))
            elif isinstance(node, ast.FunctionDef):
                marks = decorators(node)
                if node.name in ("__init__", "__setstate__") or "staticmethod" in marks:
                    continue
                if "property" in marks:
                    calls.append((f"{owner}.{node.name}", f"u.{node.name}"))
                elif any(m.endswith(".setter") for m in marks):
                    value = SAMPLES[parameters(node)[0][1]]
                    calls.append((f"{owner}.{node.name} =", f"setattr(u, {node.name!r}, {value})"))
                else:
                    args = ", ".join(["u"] + filler(parameters(node)))
                    calls.append((f"{owner}.{node.name}", f"un.{owner}.{node.name}({args})"))
    return sorted(set(calls))


def argument_for(annotation, accepted):
    """u in the form the annotation takes, when it names one of the accepted classes."""
    names = set(re.findall(r"\w+", annotation))
    if not names & accepted:
        return None
    if annotation.startswith("Sequence["):
        return "[u]"
    if annotation.startswith("Callable["):
        return "(lambda t: u)"
    return "u"


def accepting_calls(name):
    """(label, expression) passing u to each parameter, anywhere, that accepts the class."""
    accepted = set(stub_bases(name))
    owners = [(None, fn) for fn in FUNCTIONS] + [
        (cls, fn) for cls, node in CLASSES.items() for fn in node.body if isinstance(fn, ast.FunctionDef)
    ]
    calls = []
    for owner, fn in owners:
        params = parameters(fn)
        for i, (param, annotation, _) in enumerate(params):
            arg = argument_for(annotation, accepted)
            if arg is None:
                continue
            args = [SAMPLES[a] for _, a, _ in params[:i]] + [arg] + filler(params[i + 1:])
            if owner is None:
                callee = f"un.{fn.name}"
            elif fn.name == "__init__":
                callee = f"un.{owner}"
            elif "staticmethod" in decorators(fn):
                callee = f"un.{owner}.{fn.name}"
            else:
                callee = f"un.{owner}.{fn.name}"
                args.insert(0, SELVES[owner])
            label = f"{owner + '.' if owner else ''}{fn.name}({param})"
            calls.append((label, f"{callee}({', '.join(args)})"))
    return sorted(set(calls))


MAKERS = {
    "__new__": "un.{0}.__new__(un.{0})",
    "NEWOBJ pickle": "pickle.loads(b'\\x80\\x02c_ulvex_native\\n{0}\\n)\\x81.')",
}


def run_calls(name, maker, calls):
    listing = ",\n".join(f"[{label!r}, outcome(lambda: {expr})]" for label, expr in calls)
    got = run_child(f"""
import pickle
u = {MAKERS[maker].format(name)}
assert type(u) is un.{name}
print(json.dumps([
{listing}
]))
""")
    return dict(got)


@pytest.mark.parametrize("maker", sorted(MAKERS))
@pytest.mark.parametrize("name", sorted(CLASSES))
def test_every_member_refuses_an_unconstructed_instance(name, maker):
    calls = member_calls(name)
    assert calls, f"{name} has no members in the stub"
    got = run_calls(name, maker, calls)
    # A member inherited from a base names the base, the class it takes self as.
    owner = {label: label.split(".")[0] for label, _ in calls}
    assert {label: got[label] for label, _ in calls} == {label: uninitialized(owner[label]) for label, _ in calls}


@pytest.mark.parametrize("maker", sorted(MAKERS))
@pytest.mark.parametrize("name", sorted(name for name in CLASSES if accepting_calls(name)))
def test_every_function_taking_the_class_refuses_an_unconstructed_instance(name, maker):
    calls = accepting_calls(name)
    got = run_calls(name, maker, calls)
    # The message names the class the parameter takes: the class or one of its bases.
    refusals = [NO_HOLDER] + [uninitialized(base) for base in stub_bases(name)]
    refused = {label: outcome in refusals for label, outcome in got.items()}
    assert refused == {label: True for label, _ in calls}, got


@pytest.mark.parametrize("name", sorted(CLASSES))
def test_python_protocols_on_an_unconstructed_instance_raise_or_answer(name):
    """repr, equality, hashing and copying either answer from the Python object
    alone or refuse; none reaches the missing value."""
    protocols = ["repr(u)", "u == u", "hash(u)", "pickle.dumps(u)", "copy.copy(u)", "copy.deepcopy(u)", "str(u)"]
    got = run_child(f"""
import copy, pickle
u = un.{name}.__new__(un.{name})
results = []
for expr in {protocols!r}:
    r = outcome(lambda: eval(expr))
    results.append([r[0], r[1] if r[0] != "ok" else None])
print(json.dumps(results))
""")
    for expr, (kind, message) in zip(protocols, got):
        assert kind in ("ok", "TypeError"), (expr, kind, message)
        if kind == "TypeError" and "uninitialized" in message:
            assert [kind, message] == uninitialized(name), expr


def test_a_constructed_instance_still_pickles_and_initializes_in_place():
    got = run_child("""
import pickle
v = pickle.loads(pickle.dumps(un.Vec3(1.0, 2.0, 3.0)))
m = un.Mat3.__new__(un.Mat3)
m.__init__([[1.0, 0.0, 0.0], [0.0, 2.0, 0.0], [0.0, 0.0, 3.0]])
s = un.Vec3.__new__(un.Vec3)
s.__setstate__((4.0, 5.0, 6.0))
print(json.dumps([[v.x, v.y, v.z], m.data, [s.x, s.y, s.z]]))
""")
    assert got == [[1.0, 2.0, 3.0], [[1.0, 0.0, 0.0], [0.0, 2.0, 0.0], [0.0, 0.0, 3.0]], [4.0, 5.0, 6.0]]
