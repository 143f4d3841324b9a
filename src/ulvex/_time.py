"""Instants and their time scales: UTC, TAI, TT, TDB and UT1."""

from __future__ import annotations

import datetime as _dt
import math
from collections.abc import Iterator, Sequence
from typing import Literal, Union, cast, overload

import numpy as np
from numpy.typing import ArrayLike, NDArray

from ._data import leap_seconds
from ._delta_t import J2000_JD, ORDINAL_TO_JD, SECONDS_PER_DAY, delta_t_model, jd_of_date

FloatArray = NDArray[np.float64]
Floats = Union[float, FloatArray]
Scale = Literal["utc", "tai", "tt", "tdb", "ut1"]
SCALES: tuple[Scale, ...] = ("utc", "tai", "tt", "tdb", "ut1")
_MICROSECONDS_PER_DAY = 86_400_000_000
_FIRST_DATETIME_JD = _dt.date.min.toordinal() + ORDINAL_TO_JD
_LAST_DATETIME_JD = _dt.date.max.toordinal() + 1 + ORDINAL_TO_JD


def _check_scale(scale: str) -> Scale:
    name = scale.lower() if isinstance(scale, str) else scale
    if name not in SCALES:
        raise ValueError(f"scale: unknown time scale {scale!r}; the scales are {', '.join(map(repr, SCALES))}")
    return name


def _normalised(jd1: FloatArray, jd2: FloatArray) -> tuple[FloatArray, FloatArray]:
    """The same instants as (whole day number, remainder), keeping the precision of the two parts."""
    whole = np.floor(jd1 + jd2)
    return whole, (jd1 - whole) + jd2


class _Scales:
    """The conversions between scales, on two-part Julian dates held as numpy arrays."""

    def __init__(self) -> None:
        table = leap_seconds()
        self.tt_minus_tai_days = table.tt_minus_tai_s / SECONDS_PER_DAY
        self.k_s, self.eb = table.k_s, table.eb
        self.m0, self.m1 = table.m0_rad, table.m1_rad_per_s
        self.leap_jd = np.array([jd_of_date(d) for d in table.dates])
        self.offsets_days = np.array(table.offsets_s, dtype=float) / SECONDS_PER_DAY
        # TAI at which each offset takes over: the era's start, then the start of each inserted
        # second, during which UTC repeats 23:59:59 (a Julian date has no room for 23:59:60).
        self.tai_thresholds = self.leap_jd + np.concatenate(
            (self.offsets_days[:1], self.offsets_days[1:] - 1.0 / SECONDS_PER_DAY)
        )
        self.delta_t = delta_t_model()

    def delta_t_days(self, tt1: FloatArray, tt2: FloatArray) -> FloatArray:
        result: FloatArray = self.delta_t(tt1 + tt2) / SECONDS_PER_DAY
        return result

    def tdb_minus_tt_days(self, jd: FloatArray) -> FloatArray:
        """TDB - TT by the leap-second kernel's model (K sin E of the Earth's orbit)."""
        m = self.m0 + self.m1 * (jd - J2000_JD) * SECONDS_PER_DAY
        result: FloatArray = self.k_s * np.sin(m + self.eb * np.sin(m)) / SECONDS_PER_DAY
        return result

    def to_tt(self, scale: Scale, jd1: FloatArray, jd2: FloatArray) -> tuple[FloatArray, FloatArray]:
        if scale == "tt":
            return jd1, jd2
        if scale == "tai":
            return jd1, jd2 + self.tt_minus_tai_days
        if scale == "tdb":
            # The term's argument moves by 1e-10 rad in a TDB - TT, so one correction settles it.
            first = jd2 - self.tdb_minus_tt_days(jd1 + jd2)
            return jd1, jd2 - self.tdb_minus_tt_days(jd1 + first)
        if scale == "ut1":
            return self._tt_from_ut1(jd1, jd2)
        index = self._steps_reached(jd1, jd2, self.leap_jd)
        era = index >= 0
        tt2 = jd2 + self.offsets_days[np.clip(index, 0, None)] + self.tt_minus_tai_days
        if era.all():
            return jd1, tt2
        # Before 1972 civil time followed the Earth's rotation (GMT, then UTC steered to UT2): UT1.
        ut1_tt1, ut1_tt2 = self._tt_from_ut1(jd1, jd2)
        return np.where(era, jd1, ut1_tt1), np.where(era, tt2, ut1_tt2)

    @staticmethod
    def _steps_reached(jd1: FloatArray, jd2: FloatArray, steps: FloatArray) -> NDArray[np.intp]:
        """Index of the last step at or before each jd1 + jd2 (-1 before the first), compared part
        by part: a single double would blur the microseconds around midnight."""
        whole = np.asarray(jd1)[..., None]
        reached = np.asarray(jd2)[..., None] >= steps - whole
        result: NDArray[np.intp] = reached.sum(axis=-1) - 1
        return result

    def _tt_from_ut1(self, jd1: FloatArray, jd2: FloatArray) -> tuple[FloatArray, FloatArray]:
        tt2 = jd2 + self.delta_t(jd1 + jd2) / SECONDS_PER_DAY
        for _ in range(3):  # Delta T changes by under 1e-4 s per second: each pass gains four digits
            tt2 = jd2 + self.delta_t_days(jd1, tt2)
        return jd1, tt2

    def from_tt(self, scale: Scale, tt1: FloatArray, tt2: FloatArray) -> tuple[FloatArray, FloatArray]:
        if scale == "tt":
            return tt1, tt2
        if scale == "tai":
            return tt1, tt2 - self.tt_minus_tai_days
        if scale == "tdb":
            return tt1, tt2 + self.tdb_minus_tt_days(tt1 + tt2)
        ut1 = tt2 - self.delta_t_days(tt1, tt2)
        if scale == "ut1":
            return tt1, ut1
        tai2 = tt2 - self.tt_minus_tai_days
        index = self._steps_reached(tt1, tai2, self.tai_thresholds)
        utc2 = tai2 - self.offsets_days[np.clip(index, 0, None)]
        return tt1, np.where(index >= 0, utc2, ut1)


_scales_instance: _Scales | None = None


def _scales() -> _Scales:
    global _scales_instance
    if _scales_instance is None:
        _scales_instance = _Scales()
    return _scales_instance


def _finite_array(values: ArrayLike, name: str) -> FloatArray:
    try:
        array = np.asarray(values, dtype=float)
    except (TypeError, ValueError):
        raise TypeError(f"{name}: expected a number or an array of numbers, got {values!r}") from None
    if array.ndim > 1:
        raise ValueError(f"{name}: expected a number or a one-dimensional array, got shape {array.shape}")
    if not np.all(np.isfinite(array)):
        raise ValueError(f"{name}: Julian dates must be finite, got {values!r}")
    return array


def _utc_parts(moment: _dt.datetime, name: str) -> tuple[float, float]:
    if not isinstance(moment, _dt.datetime):
        raise TypeError(f"{name}: expected a datetime, got {type(moment).__name__}")
    offset = moment.utcoffset()
    if offset is None:
        raise ValueError(
            f"{name}: the datetime {moment.isoformat()} has no time zone; give an aware datetime, "
            "for example datetime(..., tzinfo=timezone.utc) or with a zoneinfo.ZoneInfo"
        )
    local = moment.replace(tzinfo=None)
    # Whole microseconds, so that one instant written in any zone gives the same two parts.
    clock = (
        _dt.timedelta(hours=local.hour, minutes=local.minute, seconds=local.second, microseconds=local.microsecond)
        - offset
    )
    days, micro = divmod(clock // _dt.timedelta(microseconds=1), _MICROSECONDS_PER_DAY)
    return local.toordinal() + days + ORDINAL_TO_JD, micro / _MICROSECONDS_PER_DAY


def _scalar_or_array(values: FloatArray) -> Floats:
    return float(values) if values.ndim == 0 else values


class Time:
    """One instant or a one-dimensional array of instants.

    Held as a two-part TT Julian date (whole days plus a fraction) so that conversions keep
    microsecond precision. Build one with `Time.from_datetime`, `Time.from_iso`, `Time.from_jd`
    or `Time.now`, or let `as_time` accept any of their inputs.

    Scales: UTC (with leap seconds from 1972; before 1972 the civil "UTC" of a date is taken as
    UT1, the rotation time that civil clocks then followed), TAI, TT (= TAI + 32.184 s), TDB
    (TT plus the periodic term K sin E of the leap-second kernel, under 1.7 ms) and UT1
    (= TT - Delta T, see `Time.delta_t`). UTC Julian dates count days of 86400 s: the inserted
    second 23:59:60 of a leap-second day has no UTC Julian date and reads as a second 23:59:59.
    """

    __slots__ = ("_tt1", "_tt2")

    def __init__(self, jd_tt: ArrayLike, jd_tt2: ArrayLike = 0.0) -> None:
        """The instants TT Julian date jd_tt + jd_tt2 (days). Raises ValueError for non-finite dates."""
        first = _finite_array(jd_tt, "jd_tt")
        second = _finite_array(jd_tt2, "jd_tt2")
        first, second = np.broadcast_arrays(first, second)
        self._tt1, self._tt2 = _normalised(first.astype(float), second.astype(float))

    # ------------------------------------------------------------ construction

    @classmethod
    def from_jd(cls, jd: ArrayLike, scale: str, jd2: ArrayLike = 0.0) -> Time:
        """The instants Julian date jd + jd2 (days) in the named scale ('utc', 'tai', 'tt', 'tdb', 'ut1').

        Raises ValueError for an unknown scale or a non-finite date."""
        name = _check_scale(scale)
        first, second = np.broadcast_arrays(_finite_array(jd, "jd"), _finite_array(jd2, "jd2"))
        tt1, tt2 = _scales().to_tt(name, *_normalised(first.astype(float), second.astype(float)))
        return cls(tt1, tt2)

    @classmethod
    def from_datetime(cls, moment: _dt.datetime | Sequence[_dt.datetime]) -> Time:
        """The instant of a timezone-aware datetime (or of each in a sequence), read as UTC.

        Raises ValueError for a naive datetime (one without tzinfo), TypeError for other objects."""
        if isinstance(moment, _dt.datetime):
            jd1, jd2 = _utc_parts(moment, "moment")
            return cls.from_jd(jd1, "utc", jd2)
        parts = [_utc_parts(m, f"moment[{i}]") for i, m in enumerate(moment)]
        return cls.from_jd([p[0] for p in parts], "utc", [p[1] for p in parts])

    @classmethod
    def from_iso(cls, text: str | Sequence[str]) -> Time:
        """The instant of an ISO 8601 date and time with a UTC offset ('2024-04-08T18:18Z',
        '1990-05-01 12:00+02:00'), or of each string in a sequence.

        Raises ValueError for a string that does not parse or carries no offset."""
        texts = [text] if isinstance(text, str) else list(text)
        moments = []
        for i, item in enumerate(texts):
            name = "text" if isinstance(text, str) else f"text[{i}]"
            if not isinstance(item, str):
                raise TypeError(f"{name}: expected an ISO 8601 string, got {type(item).__name__}")
            try:
                moment = _dt.datetime.fromisoformat(item.strip())
            except ValueError:
                raise ValueError(
                    f"{name}: cannot read {item!r} as an ISO 8601 date and time, "
                    "for example '2024-04-08T18:18Z' or '2024-04-08 20:18+02:00'"
                ) from None
            if moment.tzinfo is None:
                raise ValueError(f"{name}: {item!r} has no UTC offset; add one such as 'Z' or '+02:00'")
            moments.append(moment)
        return cls.from_datetime(moments[0] if isinstance(text, str) else moments)

    @classmethod
    def now(cls) -> Time:
        """The current instant, from the system clock (UTC)."""
        return cls.from_datetime(_dt.datetime.now(_dt.UTC))

    # ------------------------------------------------------------ scales

    def jd(self, scale: str) -> Floats:
        """Julian date in the named scale, days: a float for one instant, an array otherwise.

        One double resolves about 40 microseconds; `jd_two_part` keeps the full precision."""
        first, second = self.jd_two_part(scale)
        return _scalar_or_array(np.asarray(first + second))

    def jd_two_part(self, scale: str) -> tuple[Floats, Floats]:
        """(whole days, fraction) of the Julian date in the named scale; their sum is the date."""
        first, second = _scales().from_tt(_check_scale(scale), self._tt1, self._tt2)
        first, second = _normalised(np.asarray(first), np.asarray(second))
        return _scalar_or_array(first), _scalar_or_array(second)

    @property
    def utc(self) -> Floats:
        """UTC Julian date, days (before 1972: UT1, see the class description)."""
        return self.jd("utc")

    @property
    def tai(self) -> Floats:
        """TAI Julian date, days."""
        return self.jd("tai")

    @property
    def tt(self) -> Floats:
        """TT Julian date, days."""
        return self.jd("tt")

    @property
    def tdb(self) -> Floats:
        """TDB Julian date, days: the argument of the ephemeris."""
        return self.jd("tdb")

    @property
    def ut1(self) -> Floats:
        """UT1 Julian date, days: TT - Delta T."""
        return self.jd("ut1")

    @property
    def delta_t(self) -> Floats:
        """Delta T = TT - UT1, seconds.

        From 1972-01-01 to the last leap second: straight lines through 32.184 s + (TAI - UTC)
        - 0.5 s at each leap second (within 0.32 s of the IERS values). Before 1972: the spline of
        Stephenson, Morrison & Hohenkerk (2016, 2020 update) from -720 on, and their parabola
        -320 + 32.5 ((year - 1825) / 100)^2 s earlier. After the last leap second: level at first,
        joining that parabola by 2800. All pieces meet continuously."""
        return _scalar_or_array(_scales().delta_t_days(self._tt1, self._tt2) * SECONDS_PER_DAY)

    # ------------------------------------------------------------ civil time

    @overload
    def to_datetime(self, tz: _dt.tzinfo | None = None, *, as_list: Literal[False] = False) -> _dt.datetime: ...
    @overload
    def to_datetime(self, tz: _dt.tzinfo | None = None, *, as_list: Literal[True]) -> list[_dt.datetime]: ...

    def to_datetime(self, tz: _dt.tzinfo | None = None, *, as_list: bool = False) -> _dt.datetime | list[_dt.datetime]:
        """The instant as an aware datetime in time zone tz (default UTC), to the microsecond.

        One instant gives a datetime; call with as_list=True for a list (required for an array of
        instants). Raises ValueError outside the years 1-9999 that datetime can hold."""
        zone = _dt.UTC if tz is None else tz
        if not isinstance(zone, _dt.tzinfo):
            raise TypeError(f"tz: expected a datetime.tzinfo, got {type(tz).__name__}")
        if self.shape and not as_list:
            raise ValueError(f"as_list: this Time holds {len(self)} instants; call to_datetime(..., as_list=True)")
        first, second = _scales().from_tt("utc", self._tt1, self._tt2)
        moments = [
            self._datetime(float(a), float(b), zone) for a, b in zip(np.atleast_1d(first), np.atleast_1d(second))
        ]
        return moments if as_list else moments[0]

    @staticmethod
    def _datetime(jd1: float, jd2: float, zone: _dt.tzinfo) -> _dt.datetime:
        if not _FIRST_DATETIME_JD <= jd1 + jd2 < _LAST_DATETIME_JD:
            raise ValueError(
                f"time: UTC Julian date {jd1 + jd2:.6f} is outside the years 1-9999 of datetime "
                f"(JD {_FIRST_DATETIME_JD} to {_LAST_DATETIME_JD})"
            )
        days = jd1 - ORDINAL_TO_JD
        ordinal = math.floor(days + jd2)
        micro = round(((days - ordinal) + jd2) * _MICROSECONDS_PER_DAY)
        ordinal, micro = ordinal + micro // _MICROSECONDS_PER_DAY, micro % _MICROSECONDS_PER_DAY
        moment = _dt.datetime.fromordinal(ordinal) + _dt.timedelta(microseconds=micro)
        return moment.replace(tzinfo=_dt.UTC).astimezone(zone)

    # ------------------------------------------------------------ arrays and arithmetic

    @property
    def shape(self) -> tuple[int, ...]:
        """() for one instant, (n,) for n instants."""
        return cast(tuple[int, ...], self._tt1.shape)

    def __len__(self) -> int:
        if not self.shape:
            raise TypeError("a Time of one instant has no length")
        return self.shape[0]

    def __getitem__(self, index: int | slice | Sequence[int] | NDArray[np.bool_] | NDArray[np.intp]) -> Time:
        if not self.shape:
            raise TypeError("a Time of one instant cannot be indexed")
        return Time(self._tt1[index], self._tt2[index])

    def __iter__(self) -> Iterator[Time]:
        return (self[i] for i in range(len(self)))

    def __add__(self, days: ArrayLike | _dt.timedelta) -> Time:
        """The instants later by days (float days of 86400 SI seconds, or a timedelta), in TT."""
        if isinstance(days, _dt.timedelta):
            days = days / _dt.timedelta(days=1)
        step = _finite_array(days, "days")
        return Time(self._tt1, self._tt2 + step)

    @overload
    def __sub__(self, other: Time) -> Floats: ...
    @overload
    def __sub__(self, other: ArrayLike | _dt.timedelta) -> Time: ...

    def __sub__(self, other: Time | ArrayLike | _dt.timedelta) -> Floats | Time:
        """Time - Time: the interval in TT days; Time - days: the earlier instants."""
        if isinstance(other, Time):
            return _scalar_or_array((self._tt1 - other._tt1) + (self._tt2 - other._tt2))
        if isinstance(other, _dt.timedelta):
            other = other / _dt.timedelta(days=1)
        return Time(self._tt1, self._tt2 - _finite_array(other, "days"))

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Time):
            return NotImplemented
        return bool(np.array_equal(self._tt1, other._tt1) and np.array_equal(self._tt2, other._tt2))

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        if not self.shape:
            try:
                return f"Time('{self.to_datetime().isoformat()}')"
            except ValueError:
                return f"Time(jd_tt={float(self._tt1 + self._tt2)!r})"
        return f"Time(<{len(self)} instants>)"


# What the functions of the package accept as instants: see `as_time`.
TimeLike = Union[Time, _dt.datetime, str, Sequence[_dt.datetime], Sequence[str]]


def as_time(value: TimeLike) -> Time:
    """A Time from a Time (returned as is), an aware datetime, an ISO 8601 string with an offset,
    or a sequence of datetimes or strings.

    Raises ValueError for naive datetimes and strings without an offset, TypeError otherwise.
    Julian dates need their scale: use `Time.from_jd(jd, scale)`."""
    if isinstance(value, Time):
        return value
    if isinstance(value, _dt.datetime):
        return Time.from_datetime(value)
    if isinstance(value, str):
        return Time.from_iso(value)
    if isinstance(value, (int, float, np.ndarray)):
        raise TypeError("time: a Julian date needs its scale; use Time.from_jd(jd, 'utc' | 'tt' | 'tdb' | ...)")
    items = list(value)
    if items and all(isinstance(item, str) for item in items):
        return Time.from_iso(cast(list[str], items))
    if all(isinstance(item, _dt.datetime) for item in items):
        return Time.from_datetime(cast(list[_dt.datetime], items))
    raise TypeError("time: expected a Time, a datetime, an ISO 8601 string or a sequence of them")
