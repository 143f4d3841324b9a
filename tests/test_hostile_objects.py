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
import os
import pathlib
import re

import pytest

from support.hostile import run_child

pytestmark = pytest.mark.threads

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


def _de421():
    import warnings

    import skyfield_data

    with warnings.catch_warnings():  # the package's Earth-orientation file goes stale; DE421 does not
        warnings.simplefilter("ignore", RuntimeWarning)
        return os.path.join(skyfield_data.get_skyfield_data_path(), "de421.bsp")


DE421 = _de421()
EVALUATOR = "un.ChebyshevEvaluator(-1e12, 2e12, 1, 3, 1, [0.0, 0.0, 0.0])"


def _alternatives(annotation):
    """The members of a top-level union, brackets respected."""
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(annotation):
        depth += ch == "["
        depth -= ch == "]"
        if depth == 0 and annotation.startswith(" | ", i):
            parts.append(annotation[start:i])
            start = i + 3
    return parts + [annotation[start:]]


class _Samples(dict):
    """A union without a sample of its own takes the sample of its first member that has one."""

    def __missing__(self, annotation):
        alternatives = _alternatives(annotation)
        if len(alternatives) > 1:
            for alternative in alternatives:
                if alternative in self:
                    return self[alternative]
        raise KeyError(f"no sample argument for the annotation {annotation!r}: add one to SAMPLES")


# A valid argument for each annotation met before the parameter under test.
SAMPLES = _Samples(
    {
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
        "Iterable[Sequence[int] | Sequence[Sequence[int]]]": "[(1, 2, 3)]",
        "Iterable[Sequence[float]]": "[(1.0, 2.0, 3.0)]",
        "Sequence[tuple[int, float, float]]": "[(1, 1.0, 1.0)]",
        "dict[str, list[tuple[int, int, int]]]": "{'x': [(1, 2, 3)]}",
        "dict[str, list[tuple[int, int, int]]] | Iterable[Sequence[int]]": "{'x': [(1, 2, 3)]}",
        "Callable[[float], float]": "(lambda t: t)",
        "Callable[[float], Vec3]": "(lambda t: un.Vec3(1.0, 2.0, 3.0))",
        "IEvaluator": EVALUATOR,
        "IEvaluator | None": EVALUATOR,
        "Vec3": "un.Vec3(1.0, 2.0, 3.0)",
        "NativeSpkKernelHandle": "un.open_spk_kernel(DE421)",
        "NativePlanetaryEvaluator": "un.NativePlanetaryEvaluator(un.open_spk_kernel(DE421))",
        "Mat3": "un.Mat3()",
        "Mat3 | Sequence[Sequence[float]]": "un.Mat3()",
        "NutationEpochCache | None": "un.NutationEpochCache()",
        "Sequence[Point2D]": "[un.Point2D(1.0, 2.0)]",
    }
)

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
            args = [SAMPLES[a] for _, a, _ in params[:i]] + [arg] + filler(params[i + 1 :])
            if owner is None:
                callee = f"un.{fn.name}"
            elif fn.name == "__init__":
                callee = f"un.{owner}"
            elif "staticmethod" in decorators(fn):
                callee = f"un.{owner}.{fn.name}"
            else:
                callee = f"un.{owner}.{fn.name}"
                args.insert(0, SELVES.get(owner) or SAMPLES[owner])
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
DE421 = {DE421!r}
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


# ------------------------------------------------------- one pool, two threads


def test_search_pool_runs_while_another_thread_adds_tasks():
    """run() searches the tasks queued when it was called; tasks added meanwhile
    from another thread wait for the next run."""
    got = run_child(f"""
import threading
ev = {EVALUATOR}
pool = un.SearchPool()
for _ in range(20):  # two coincident points: no event, so the results stay small
    pool.add_occultation_task(ev, 1.0, ev, 1.0, ev)
def grow():
    for _ in range(2000):
        pool.add_occultation_task(ev, 1.0, ev, 1.0, ev)
adder = threading.Thread(target=grow)
adder.start()
results = [pool.run(0.0, 1000.0, 0.5) for _ in range(5)]
adder.join()
print(json.dumps([type(r).__name__ for r in results]))
""")
    assert got == ["list"] * 5


def test_search_pool_grown_during_every_run():
    """A queue that grows past its capacity while run() walks it moves its tasks
    and leaves the walk on emptied evaluator handles: fresh pools of 20 tasks
    (capacity 32), each grown by 40 tasks from a second thread while it runs,
    200 times. The runs see their own 20 tasks at least and never crash."""
    got = run_child(f"""
import sys, threading
sys.setswitchinterval(1e-5)
ev = {EVALUATOR}
current = [None]
running = threading.Event()
stop = threading.Event()
def grow():
    while not stop.is_set():
        if not running.wait(0.01):
            continue
        pool = current[0]
        running.clear()
        for _ in range(40):
            pool.add_occultation_task(ev, 1.0, ev, 1.0, ev)
adder = threading.Thread(target=grow)
adder.start()
runs = []
for _ in range(200):
    pool = un.SearchPool()
    for _ in range(20):
        pool.add_occultation_task(ev, 1.0, ev, 1.0, ev)
    current[0] = pool
    running.set()
    runs.append(type(pool.run(0.0, 400.0, 0.5)).__name__)
stop.set()
adder.join()
print(json.dumps(sorted(set(runs))))
""")
    assert got == ["list"]


# ---------------------------------------------------------------- file names

# (function, call on p with a DE421 segment's (start, end) as s, e)
KERNEL_CALLS = {
    "open_spk_kernel": "len(un.open_spk_kernel(p).catalog()['summaries'])",
    "read_daf_catalog": "len(un.read_daf_catalog(p)['summaries'])",
    "read_spk_chebyshev_segment_payload": "un.read_spk_chebyshev_segment_payload(p, s, e, True, 2)['record_count']",
    "load_spk_segment_evaluator": "un.load_spk_segment_evaluator(p, s, e, True, 2).position(2451545.0)",
}
PATH_FORMS = {
    "pathlib.Path": "pathlib.Path(name)",
    "bytes": "os.fsencode(name)",
    "surrogate-escaped str": "link",
    "bytes of a name that is not UTF-8": "os.fsencode(link)",
}


def path_child(target, calls, tmp_path):
    """Each call on p for the plain str name, each other form of it, and the name
    followed by an embedded NUL."""
    link = os.fsdecode(bytes(tmp_path) + b"/k\xff\xfe.file")  # not UTF-8
    os.symlink(target, link)
    forms = ", ".join(f"{k!r}: {v}" for k, v in PATH_FORMS.items())
    return run_child(f"""
import pathlib
name, link = {str(target)!r}, {link!r}
paths = {{"str": name, "NUL": name + "\\x00.anything", {forms}}}
s, e = un.read_daf_catalog(name)["summaries"][0]["descriptor"][6:8] if name.endswith(".bsp") else (0, 0)
out = []
for f, call in {calls!r}.items():
    for form, p in paths.items():
        out.append([f, form, outcome(lambda: eval(call))])
print(json.dumps(out))
""")


def outcomes_by_form(got):
    table = {}
    for function, form, outcome in got:
        table.setdefault(function, {})[form] = outcome
    return table


def check_forms(table):
    for function, by_form in table.items():
        assert by_form["str"][0] == "ok", (function, by_form["str"])
        assert {form: by_form[form] for form in PATH_FORMS} == {form: by_form["str"] for form in PATH_FORMS}, function
        assert by_form["NUL"] == ["ValueError", "embedded null byte"], function


def test_kernel_files_are_named_as_open_names_them(de421_path, tmp_path):
    check_forms(outcomes_by_form(path_child(de421_path, KERNEL_CALLS, tmp_path)))


def test_leap_second_kernels_are_named_as_open_names_them(shared_data, tmp_path):
    calls = {"load_naif_lsk": "(un.load_naif_lsk(p), un.jd_utc_to_et_seconds_past_j2000(2451544.5))[1]"}
    check_forms(outcomes_by_form(path_child(shared_data / "lsk" / "naif0012.tls", calls, tmp_path)))


def test_other_argument_types_still_fail_overload_resolution():
    got = run_child("""
print(json.dumps([outcome(lambda: f(3))[0] for f in
                  (un.open_spk_kernel, un.read_daf_catalog, un.load_naif_lsk)]))
""")
    assert got == ["TypeError"] * 3


def test_a_leap_second_kernel_is_read_without_the_interpreter_lock(shared_data, tmp_path):
    """A reader blocked on a FIFO leaves the interpreter to the other threads
    (here the writer that unblocks it), or the FIFO is refused outright."""
    fifo = tmp_path / "kernel.fifo"
    os.mkfifo(fifo)
    kernel = (shared_data / "lsk" / "naif0012.tls").read_bytes()
    got = run_child(f"""
import threading, time
fifo = {str(fifo)!r}
result = []
reader = threading.Thread(target=lambda: result.append(outcome(lambda: un.load_naif_lsk(fifo))))
reader.start()
while reader.is_alive():
    try:
        fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
    except OSError:  # no reader has opened it yet
        time.sleep(0.01)
        continue
    os.set_blocking(fd, True)
    os.write(fd, {kernel!r})
    os.close(fd)
    break
reader.join()
print(json.dumps(result[0]))
""")
    assert got in (["ok", None], ["RuntimeError", f"NAIF LSK is not a regular file: {fifo}"])


# ------------------------------------------------- exceptions from __float__


def test_an_exception_raised_by_an_elements_own_conversion_reaches_the_caller():
    got = run_child("""
class Refused(Exception):
    pass
class NoFloat:
    def __float__(self):
        raise Refused("no float today")
class NoIndex:
    def __index__(self):
        raise Refused("no index today")
print(json.dumps([
    outcome(lambda: un.lagrange_interpolate([1.0, 2.0], [NoFloat(), 2.0], 1.5)),
    outcome(lambda: un.spk_chebyshev_series_bulk_evaluate([[[1.0], [1.0], [1.0]]], [NoIndex()], [0.0], [1.0], False)),
    outcome(lambda: un.lagrange_interpolate([1.0, 2.0], ["2.0", 2.0], 1.5))[0],
]))
""")
    assert got == [["Refused", "no float today"], ["Refused", "no index today"], "RuntimeError"]


def test_an_exception_raised_by_a_plain_float_arguments_conversion_reaches_the_caller():
    """Plain float parameters of functions, constructors, methods and keyword
    arguments; a TypeError from the conversion still means "not a number" and
    leaves overload resolution to say so."""
    got = run_child(f"""
class Refused(Exception):
    pass
class NoFloat:
    def __float__(self):
        raise Refused("no float today")
class NoIndex:
    def __index__(self):
        raise Refused("no index today")
class Interrupted:
    def __float__(self):
        raise KeyboardInterrupt
class NotANumber:
    def __float__(self):
        raise TypeError("not a number after all")
ev = {EVALUATOR}
print(json.dumps([
    outcome(lambda: un.earth_rotation_angle(NoFloat())),
    outcome(lambda: un.earth_rotation_angle(NoIndex())),
    outcome(lambda: un.earth_rotation_angle(Interrupted())),
    outcome(lambda: un.Vec3(1.0, NoFloat(), 3.0)),
    outcome(lambda: ev.evaluate(NoFloat())),
    outcome(lambda: un.brent_root(math.sin, 3.0, 3.5, tol=NoFloat())),
    outcome(lambda: un.earth_rotation_angle(NotANumber()))[0],
    outcome(lambda: un.earth_rotation_angle(10**400))[0],
    outcome(lambda: un.earth_rotation_angle(2451545))[0],
]))
""")
    assert got == [
        ["Refused", "no float today"],
        ["Refused", "no index today"],
        ["KeyboardInterrupt", ""],
        ["Refused", "no float today"],
        ["Refused", "no float today"],
        ["Refused", "no float today"],
        "TypeError",
        "TypeError",
        "ok",
    ]
