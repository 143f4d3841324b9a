"""The README's Python examples, run as the reader would run them: every ```python block in order,
in one namespace, with examples/ on sys.path. They run in a fresh interpreter so that the nutation
series and leap-second record they register stay out of this test session."""

import pathlib
import re
import subprocess
import sys

import _ulvex_native as un

ROOT = pathlib.Path(__file__).resolve().parent.parent
README = ROOT / "README.md"
BLOCK = re.compile(r"^```python\n(.*?)^```$", re.S | re.M)

# Runs the blocks of README.md (argv[1]); each block is compiled at its own line numbers, so a
# traceback points at the README line that failed.
RUNNER = """
import re, sys
readme, examples = sys.argv[1], sys.argv[2]
sys.path.insert(0, examples)
text = open(readme, encoding="utf-8").read()
namespace = {"__name__": "__readme__"}
for match in re.finditer(BLOCK, text, re.S | re.M):
    first_line = text.count("\\n", 0, match.start(1))
    exec(compile("\\n" * first_line + match.group(1), readme, "exec"), namespace)
print("README examples ran")
"""


def test_readme_examples_run_in_order():
    run = subprocess.run(
        [sys.executable, "-c", f"BLOCK = {BLOCK.pattern!r}\n" + RUNNER, str(README), str(ROOT / "examples")],
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert run.returncode == 0, run.stderr
    assert run.stdout.rstrip().endswith("README examples ran")


def test_set_up_commands_are_the_two_scripts():
    text = README.read_text(encoding="utf-8")
    set_up = text.split("## Set-up on a fresh machine", 1)[1].split("\n## ", 1)[0]
    commands = [line.strip() for line in set_up.splitlines() if line.startswith("    ")]
    assert commands == ["bash tools/run_example.sh", "bash tools/run_tests.sh"]
    assert text.count("## Set-up on a fresh machine") == 1


def module_names():
    """Module attributes, and the attribute names of each bound class."""
    return {name: set(dir(value)) if isinstance(value, type) else set() for name, value in vars(un).items()}


# Capitalised names in the prose that are not the module's (environment variables are upper case).
NOT_MODULE_NAMES = {"ValueError", "RuntimeError", "IndexError", "ArithmeticError", "TypeError", "None"}


def test_names_in_the_prose_exist_in_the_module():
    """`f(...)`, `Class` and `Class.member` outside the code blocks name what the module has."""
    prose = BLOCK.sub("", README.read_text(encoding="utf-8"))
    known = module_names()
    missing = []
    for name in re.findall(r"`([a-z_]\w*)\(", prose):
        if name not in known:
            missing.append(name)
    for cls, member in re.findall(r"`([A-Z]\w*)(?:\.(\w+))?", prose):
        if cls in NOT_MODULE_NAMES or cls.isupper():
            continue
        if cls not in known or (member and member not in known[cls]):
            missing.append(f"{cls}.{member}" if member else cls)
    assert missing == []
