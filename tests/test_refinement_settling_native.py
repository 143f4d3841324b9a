"""The searches end each refinement once no further iteration can change it (the
bracket ends neighbouring doubles). A C++ program runs every search over DE421,
1900-2050, once as the searches run and once with every refinement running all
its iterations, and compares the events bit for bit."""

from support.native_programs import run_program

# Enough events of each kind that a difference would show (DE421's equatorial frame).
AT_LEAST = {
    "stations": 900,
    "ingresses": 2000,
    "aspects": 60,
    "conjunctions": 140,
    "aspects_to_longitude": 9,
    "occultations": 50,
    "solar_eclipses": 140,
    "lunar_eclipses": 300,
    "sun_altitude": 1200,
    "heliacal_rising": 15,
    "heliacal_setting": 15,
}


def write_rows(path, rows):
    ls_terms, pl_terms, ls_j0, pl_j0 = rows
    lines = [f"{len(ls_terms)} {len(pl_terms)} {ls_j0} {pl_j0}"]
    for row in [*ls_terms, *pl_terms]:
        lines.append(" ".join([repr(float(row[0])), repr(float(row[1]))] + [str(int(m)) for m in row[2:]]))
    path.write_text("\n".join(lines) + "\n")


def test_early_end_of_refinements_changes_no_event(tmp_path, de421_path, iers_nutation):
    rows_file = tmp_path / "nutation_rows.txt"
    write_rows(rows_file, iers_nutation)
    run = run_program("tests/native/refinement_settling_check", args=[de421_path, rows_file], timeout=900)
    assert run.returncode == 0, run.stdout[-4000:] + run.stderr
    lines = run.stdout.splitlines()
    assert lines[-1] == "all checks passed"
    assert not [line for line in lines if line.startswith("FAILED")]
    counts = {search: int(count) for search, count in (line.split() for line in lines[:-1])}
    for search, least in AT_LEAST.items():
        assert counts.get(search, 0) >= least, (search, counts.get(search))
