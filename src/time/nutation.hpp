// IAU 2000A nutation, IAU 2000_R06 expression (IERS Conventions 2010, chapter 5,
// tables 5.3a and 5.3b, with the IAU 2006 adjustments folded into the tables).
//
// The coefficients are not compiled in: the caller builds a NutationSeries from the
// published tables and registers it process-wide. Time argument: TT Julian date;
// T = (jd_tt - 2451545) / 36525 Julian centuries. Results in radians.
//
// Fundamental arguments (Conventions eqs. 5.43, 5.44): the Delaunay arguments
// l, l', F, D, Omega are polynomials in T (arcseconds, not reduced); the planetary
// longitudes L_Me ... L_Ne are linear in T and reduced into [0, 2 pi); p_A is the
// general accumulated precession. Non-finite epochs give NaN.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace ulvex::native {

inline constexpr std::size_t kNutationArgumentCount = 14;

// One row of a series: amplitudes in microarcseconds and the integer multipliers
// of (l, l', F, D, Omega, L_Me, L_Ve, L_E, L_Ma, L_J, L_Sa, L_U, L_Ne, p_A); only the
// first argument_count (1 ... 14) multipliers take part.
struct NutationTerm {
    double sin_amplitude = 0.0;
    double cos_amplitude = 0.0;
    std::array<std::int32_t, kNutationArgumentCount> multipliers{};
    std::uint64_t argument_count = kNutationArgumentCount;
};

// Checks the length of a table row [sin amplitude, cos amplitude, m1, ..., mn]
// before its entries are read; throws std::runtime_error "Nutation term rows must
// contain at least 3 entries" or "Nutation term rows exceed the supported 14
// arguments".
void check_nutation_row_length(std::size_t row_length);

struct NutationAngles {
    double dpsi_rad = 0.0;  // nutation in longitude
    double deps_rad = 0.0;  // nutation in obliquity
};

struct NutationAnglesDegrees {
    double dpsi_deg = 0.0;  // nutation in longitude
    double deps_deg = 0.0;  // nutation in obliquity
};

// The 14 fundamental arguments at T, radians, in the multiplier order above.
std::array<double, kNutationArgumentCount> nutation_fundamental_arguments(double t_centuries);

// First and second derivatives in T of the same arguments, radians per century and
// per century squared (the reduction of the planetary longitudes left aside).
struct NutationArgumentRates {
    std::array<double, kNutationArgumentCount> first{};
    std::array<double, kNutationArgumentCount> second{};
};
NutationArgumentRates nutation_fundamental_argument_rates(double t_centuries);

// Sines and cosines of count phases (radians), count a multiple of 4: four lanes
// at a time with the C library's vector functions where the processor has AVX2.
void nutation_sine_cosine(const double* phase, std::size_t count, double* sines, double* cosines);

// Immutable pair of series (longitude, obliquity). The first j0_count terms of a
// series are its j = 0 block; every later term is multiplied by T.
//
// Rows of the two series with the same multipliers share one sine-cosine pair, so
// the evaluation costs one pair per distinct argument; the sum equals the
// term-by-term sum of the tables to rounding.
class NutationSeries {
public:
    // Throws std::invalid_argument "<label> nutation table is empty",
    // "<label> j=0 count exceeds table size" or "<label> nutation amplitudes must
    // be finite (row <i>)" (i counted from 0), labels "longitude" then "obliquity".
    NutationSeries(std::vector<NutationTerm> longitude_terms, std::vector<NutationTerm> obliquity_terms,
                   std::uint64_t longitude_j0_count, std::uint64_t obliquity_j0_count);

    const std::vector<NutationTerm>& longitude_terms() const { return longitude_terms_; }
    const std::vector<NutationTerm>& obliquity_terms() const { return obliquity_terms_; }
    std::uint64_t longitude_j0_count() const { return longitude_j0_count_; }
    std::uint64_t obliquity_j0_count() const { return obliquity_j0_count_; }

    NutationAngles evaluate(double jd_tt) const;

private:
    // Amplitudes (microarcseconds) of every row sharing one argument, summed per
    // series and block: longitude j=0 sin, cos, j=1 sin, cos; then obliquity.
    struct SharedCoefficients {
        std::array<double, 8> amplitude{};
    };
    // Nonzero multipliers of one distinct argument, in argument order.
    struct ArgumentFactor {
        std::uint8_t argument = 0;
        double multiplier = 0.0;
    };

    std::vector<NutationTerm> longitude_terms_;
    std::vector<NutationTerm> obliquity_terms_;
    std::uint64_t longitude_j0_count_ = 0;
    std::uint64_t obliquity_j0_count_ = 0;

    // One entry per distinct argument, i.e. per sine-cosine pair of an evaluation.
    std::vector<SharedCoefficients> coefficients_;
    std::vector<std::uint32_t> factor_begin_;  // coefficients_.size() + 1 offsets
    std::vector<ArgumentFactor> factors_;
};

// Process-wide registered series: published by one atomic store (a concurrent
// reader sees the old or the new series, whole), read by an atomic load; a reader
// keeps the series it loaded alive. Empty until the first registration.
void register_nutation_series(std::shared_ptr<const NutationSeries> series);
std::shared_ptr<const NutationSeries> registered_nutation_series();
bool nutation_series_registered();

// (dpsi, deps) in radians from the registered series at a TT Julian date (inside a
// NutationSeriesScope, from the series the scope holds). Throws std::runtime_error
// "Native IERS 2000_R06 nutation tables are not registered" when none is
// registered.
NutationAngles nutation_2000a_radians(double jd_tt);

// The same angles in degrees: each radian value times kRadiansToDegrees.
NutationAnglesDegrees nutation_2000a_degrees(double jd_tt);

// The series nutation_2000a_radians would use on this thread now (the scope's, else
// the registered one); throws as nutation_2000a_radians when there is none.
std::shared_ptr<const NutationSeries> nutation_series_in_force();

// While one is alive on a thread, nutation_2000a_radians on that thread keeps
// using the series that was registered when the scope first needed one. A search
// or batch opens one, so that a registration made meanwhile by another thread
// cannot give it nutation from two series (a result belonging to neither). Scopes
// nest: an inner one leaves the outermost in charge. Not shared between threads.
class NutationSeriesScope {
public:
    NutationSeriesScope();
    ~NutationSeriesScope();
    NutationSeriesScope(const NutationSeriesScope&) = delete;
    NutationSeriesScope& operator=(const NutationSeriesScope&) = delete;

    // The held series, loaded on first use; throws as nutation_2000a_radians when
    // none is registered yet (and tries again on the next call).
    const NutationSeries& series();
    // The same series, shared.
    std::shared_ptr<const NutationSeries> shared_series();

private:
    bool outermost_;
    std::shared_ptr<const NutationSeries> series_;
};

// Per-epoch memo of nutation_2000a_radians, shared by searches that revisit the
// same TT epochs. Keys are the exact double value (0.0 and -0.0 are one key); a NaN
// epoch is evaluated but never stored, since it could never be found again. No
// bound, no eviction; entries keep the series that was registered when they were
// computed. Thread-safe; the mutex is never held while the series is evaluated,
// so two threads missing the same epoch may both evaluate it and the first
// insertion wins.
class NutationEpochCache {
public:
    NutationAngles nutation_at(double jd_tt) const;
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    mutable std::unordered_map<double, NutationAngles> entries_;
};

}  // namespace ulvex::native
