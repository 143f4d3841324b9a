"""The leap seconds of UTC since 1972 and a NAIF leap-second text kernel written from them.

    from leap_second_table import write_naif_lsk
    write_naif_lsk("leapseconds.tls")
    _ulvex_native.load_naif_lsk("leapseconds.tls")

TAI - UTC has been an integral number of seconds since 1972 January 1; each
later step of one second is a positive leap second 23:59:60 inserted at the end
of the day before the date listed (IERS Bulletin C). The kernel's DELTET
constants are the usual ones of the ET - UTC model: ET - TAI = 32.184 s plus the
periodic K sin E term of the Earth's orbit (mean anomaly M = M0 + M1 t,
eccentric anomaly E = M + EB sin M, t in TDB seconds past J2000).
"""

# (year, month, day, TAI - UTC in seconds from that date on)
LEAP_SECONDS = (
    (1972, 1, 1, 10),
    (1972, 7, 1, 11),
    (1973, 1, 1, 12),
    (1974, 1, 1, 13),
    (1975, 1, 1, 14),
    (1976, 1, 1, 15),
    (1977, 1, 1, 16),
    (1978, 1, 1, 17),
    (1979, 1, 1, 18),
    (1980, 1, 1, 19),
    (1981, 7, 1, 20),
    (1982, 7, 1, 21),
    (1983, 7, 1, 22),
    (1985, 7, 1, 23),
    (1988, 1, 1, 24),
    (1990, 1, 1, 25),
    (1991, 1, 1, 26),
    (1992, 7, 1, 27),
    (1993, 7, 1, 28),
    (1994, 7, 1, 29),
    (1996, 1, 1, 30),
    (1997, 7, 1, 31),
    (1999, 1, 1, 32),
    (2006, 1, 1, 33),
    (2009, 1, 1, 34),
    (2012, 7, 1, 35),
    (2015, 7, 1, 36),
    (2017, 1, 1, 37),
)

# ET - UTC model constants, as the kernel writes them (Fortran D exponents).
DELTA_T_A = "32.184"
K = "1.657D-3"
EB = "1.671D-2"
M = ("6.239996D0", "1.99096871D-7")

_MONTHS = ("JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC")


def naif_lsk_text():
    """The text of a NAIF leap-second kernel (KPL/LSK) carrying LEAP_SECONDS."""
    rows = [f"{step:2d}, @{year}-{_MONTHS[month - 1]}-{day}" for year, month, day, step in LEAP_SECONDS]
    indent = " " * len("DELTET/DELTA_AT        = ( ")
    table = ("\n" + indent).join(rows)
    return (
        "KPL/LSK\n\n"
        "Leap seconds of UTC written by examples/leap_second_table.py.\n\n"
        "\\begindata\n\n"
        f"DELTET/DELTA_T_A       =   {DELTA_T_A}\n"
        f"DELTET/K               =    {K}\n"
        f"DELTET/EB              =    {EB}\n"
        f"DELTET/M               = (  {M[0]}   {M[1]} )\n\n"
        f"DELTET/DELTA_AT        = ( {table} )\n\n"
        "\\begintext\n"
    )


def write_naif_lsk(path):
    """Writes the kernel to path (text, LF line endings) and returns path."""
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write(naif_lsk_text())
    return path
