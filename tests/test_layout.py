"""The folders of src/ are layers: a core file includes headers of its own folder and of folders
below it in LAYERS only, so the folders form no cycle; only the bindings include pybind11 or the
Python headers. The README's Layout section lists the folders in this order, each with the folders
it really includes."""

import pathlib
import re

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[1]
SRC = ROOT / "src"
README = ROOT / "README.md"

# Lowest first. The bindings come last and may include every folder.
LAYERS = (
    "numeric",
    "geometry",
    "time",
    "ephemeris",
    "evaluators",
    "search",
    "visibility",
    "eclipse",
    "harmonics",
    "lola",
    "bindings",
)
CORE = LAYERS[:-1]
CXX_SUFFIXES = {".hpp", ".cpp", ".h", ".cc"}

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"]+)[>"]', re.MULTILINE)
PYTHON_HEADERS = re.compile(r"^(pybind11/|Python\.h$)")
README_LINE = re.compile(r"^- `src/([a-z_]+)/` — (.*?)(?=^- |^\S|\Z)", re.MULTILINE | re.DOTALL)
README_INCLUDES = re.compile(r"Includes (nothing|every folder|[a-z_, ]+)\.\s*$")


def cxx_files(folder):
    return sorted(p for p in folder.rglob("*") if p.suffix in CXX_SUFFIXES and p.is_file())


def includes(path):
    """(delimiter, target) of every #include of a file."""
    return INCLUDE.findall(path.read_text(encoding="utf-8"))


def layer_violations(src, folder, layers=LAYERS):
    """'file: #include "x"' for every quoted include of the folder's files that names no folder,
    an unknown folder or a folder above the file's own, and for every pybind11/Python header
    included outside the bindings."""
    own = layers.index(folder)
    found = []
    for path in cxx_files(src / folder):
        name = path.relative_to(src).as_posix()
        for delimiter, target in includes(path):
            if delimiter == "<":
                if folder != "bindings" and PYTHON_HEADERS.match(target):
                    found.append(f"{name}: #include <{target}> (only src/bindings/ includes Python)")
                continue
            head = target.split("/", 1)[0] if "/" in target else None
            if head is None:
                found.append(f'{name}: #include "{target}" (includes name their folder: "folder/file")')
            elif head not in layers:
                found.append(f'{name}: #include "{target}" ({head}/ is no folder of the layer order)')
            elif layers.index(head) > own:
                found.append(f'{name}: #include "{target}" ({head}/ lies above {folder}/)')
    return found


def included_folders(src, folder):
    """The other folders the folder's files include."""
    found = set()
    for path in cxx_files(src / folder):
        for delimiter, target in includes(path):
            if delimiter == '"' and "/" in target:
                found.add(target.split("/", 1)[0])
    found.discard(folder)
    return found


def readme_layout():
    """{folder: text of its line} of the README's Layout section, in order."""
    text = README.read_text(encoding="utf-8")
    section = text.split("\n## Layout\n", 1)[1].split("\n## ", 1)[0]
    return {m.group(1): " ".join(m.group(2).split()) for m in README_LINE.finditer(section)}


def test_every_folder_of_native_code_has_a_layer():
    folders = {p.name for p in SRC.iterdir() if p.is_dir() and cxx_files(p)}
    assert folders == set(LAYERS), "place new folders in LAYERS (and the README's Layout)"


@pytest.mark.parametrize("folder", LAYERS)
def test_files_include_only_their_folder_and_lower_layers(folder):
    assert layer_violations(SRC, folder) == []


def test_the_checker_names_file_and_include(tmp_path):
    layers = ("low", "high")
    for folder, body in [
        (
            "low",
            '#include "low/a.hpp"\n#include "high/b.hpp"\n  #  include "c.hpp"\n#include "odd/d.hpp"\n'
            "#include <vector>\n#include <pybind11/stl.h>\n#include <Python.h>\n",
        ),
        ("high", '#include "low/a.hpp"\n#include "high/b.hpp"\n'),
    ]:
        (tmp_path / folder).mkdir()
        (tmp_path / folder / "a.cpp").write_text(body, encoding="utf-8")
    assert layer_violations(tmp_path, "low", layers) == [
        'low/a.cpp: #include "high/b.hpp" (high/ lies above low/)',
        'low/a.cpp: #include "c.hpp" (includes name their folder: "folder/file")',
        'low/a.cpp: #include "odd/d.hpp" (odd/ is no folder of the layer order)',
        "low/a.cpp: #include <pybind11/stl.h> (only src/bindings/ includes Python)",
        "low/a.cpp: #include <Python.h> (only src/bindings/ includes Python)",
    ]
    assert layer_violations(tmp_path, "high", layers) == []


def test_readme_layout_lists_the_layers_in_order():
    assert list(readme_layout()) == list(LAYERS)


@pytest.mark.parametrize("folder", LAYERS)
def test_readme_layout_names_the_folders_each_folder_includes(folder):
    line = readme_layout()[folder]
    match = README_INCLUDES.search(line)
    assert match, f"the Layout line of src/{folder}/ ends without 'Includes ...': {line}"
    claimed = match.group(1)
    if folder == "bindings":
        assert claimed == "every folder"
        return
    names = [] if claimed == "nothing" else [name.strip() for name in claimed.split(",")]
    assert set(names) == included_folders(SRC, folder)
    assert names == sorted(names, key=LAYERS.index), "list them in layer order"
