#include "time/nutation.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "geometry/angles.hpp"
#include "time/time_constants.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#define ULVEX_HAVE_VECTOR_SINCOS 1
#endif

namespace ulvex::native {
namespace {

// Constructed at library load, destroyed at exit; replaced whole, never mutated, and
// touched only through std::atomic_load / std::atomic_store. Not
// std::atomic<std::shared_ptr>: libstdc++ 12 releases that one's internal lock with
// relaxed order after a load, so the load is not ordered before a later store:
// formally a data race, and one that ThreadSanitizer reports.
std::shared_ptr<const NutationSeries> g_registered_series;
// Counts registrations, raised after each store: a reader that finds the count
// it saw last may keep the series it loaded then (the old or the new one, both
// whole), without the lock of an atomic shared_ptr load.
std::atomic<std::uint64_t> g_registrations{0};

// Planetary mean longitudes are linear in T; reduce into [0, 2 pi).
double reduced_longitude(double constant_rad, double rate_rad_per_century, double t) {
    return reduce_by_remainder(constant_rad + rate_rad_per_century * t, kTwoPi);
}

void validate_series(const std::vector<NutationTerm>& terms, std::uint64_t j0_count, const char* label) {
    if (terms.empty()) {
        throw std::invalid_argument(std::string(label) + " nutation table is empty");
    }
    if (j0_count > terms.size()) {
        throw std::invalid_argument(std::string(label) + " j=0 count exceeds table size");
    }
    // One NaN or infinite amplitude would make every nutation of the process NaN.
    for (std::size_t i = 0; i < terms.size(); ++i) {
        if (!std::isfinite(terms[i].sin_amplitude) || !std::isfinite(terms[i].cos_amplitude)) {
            throw std::invalid_argument(std::string(label) + " nutation amplitudes must be finite (row " +
                                        std::to_string(i) + ")");
        }
    }
}

using MultiplierKey = std::array<std::int32_t, kNutationArgumentCount>;

// Multipliers past argument_count do not take part, so they are not part of the key.
MultiplierKey key_of(const NutationTerm& term) {
    MultiplierKey key{};
    const std::size_t n = std::min<std::uint64_t>(term.argument_count, kNutationArgumentCount);
    for (std::size_t k = 0; k < n; ++k) {
        key[k] = term.multipliers[k];
    }
    return key;
}

// Phases are turned into sines and cosines in blocks of this many arguments.
constexpr std::size_t kPhaseBlock = 64;

#ifdef ULVEX_HAVE_VECTOR_SINCOS
// The C library's four-lane AVX2 sine and cosine (libmvec, accurate to a few
// units in the last place over the whole range, like the scalar functions
// within rounding), looked up once; null when the library or the processor
// lacks them.
using FourLaneFunction = __m256d (*)(__m256d);
struct FourLaneSineCosine {
    FourLaneFunction sine = nullptr;
    FourLaneFunction cosine = nullptr;
};

const FourLaneSineCosine& four_lane_sine_cosine() {
    static const FourLaneSineCosine found = [] {
        FourLaneSineCosine f;
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2") == 0) {
            return f;
        }
        // Kept loaded for the life of the process.
        void* library = dlopen("libmvec.so.1", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return f;
        }
        auto* sine = reinterpret_cast<FourLaneFunction>(dlsym(library, "_ZGVdN4v_sin"));
        auto* cosine = reinterpret_cast<FourLaneFunction>(dlsym(library, "_ZGVdN4v_cos"));
        if (sine != nullptr && cosine != nullptr) {
            f.sine = sine;
            f.cosine = cosine;
        }
        return f;
    }();
    return found;
}

__attribute__((target("avx2"))) void sine_cosine_four_lanes(const FourLaneSineCosine& f, const double* phase,
                                                            std::size_t count, double* sines, double* cosines) {
    for (std::size_t i = 0; i < count; i += 4) {
        const __m256d x = _mm256_loadu_pd(phase + i);
        _mm256_storeu_pd(sines + i, f.sine(x));
        _mm256_storeu_pd(cosines + i, f.cosine(x));
    }
}
#endif

}  // namespace

void nutation_sine_cosine(const double* phase, std::size_t count, double* sines, double* cosines) {
#ifdef ULVEX_HAVE_VECTOR_SINCOS
    const FourLaneSineCosine& f = four_lane_sine_cosine();
    if (f.sine != nullptr) {
        sine_cosine_four_lanes(f, phase, count, sines, cosines);
        return;
    }
#endif
    for (std::size_t i = 0; i < count; ++i) {
        sines[i] = std::sin(phase[i]);
        cosines[i] = std::cos(phase[i]);
    }
}

void check_nutation_row_length(std::size_t row_length) {
    if (row_length < 3) {
        throw std::runtime_error("Nutation term rows must contain at least 3 entries");
    }
    if (row_length > 2 + kNutationArgumentCount) {
        throw std::runtime_error("Nutation term rows exceed the supported 14 arguments");
    }
}

namespace {

// Delaunay arguments l, l', F, D, Omega, IERS Conventions 2010 eq. 5.43: polynomial
// coefficients in arcseconds, T^0 ... T^4.
constexpr double kDelaunayArcseconds[5][5] = {
    {485868.249036, 1717915923.2178, 31.8792, 0.051635, -0.00024470},
    {1287104.793048, 129596581.0481, -0.5532, 0.000136, -0.00001149},
    {335779.526232, 1739527262.8478, -12.7512, -0.001037, 0.00000417},
    {1072260.703692, 1602961601.209, -6.3706, 0.006593, -0.00003169},
    {450160.398036, -6962890.5431, 7.4722, 0.007702, -0.00005939},
};
// Planetary mean longitudes L_Me ... L_Ne, eq. 5.44: radians and radians per century.
constexpr double kPlanetaryLongitudes[8][2] = {
    {4.402608842, 2608.7903141574}, {3.176146697, 1021.3285546211}, {1.753470314, 628.3075849991},
    {6.203480913, 334.06124267},    {0.599546497, 52.9690962641},   {0.874016757, 21.329910496},
    {5.481293872, 7.4781598567},    {5.311886287, 3.8133035638},
};
// General accumulated precession in longitude p_A = (a1 + a2 T) T, radians.
constexpr double kPrecessionRadians[2] = {0.02438175, 0.00000538691};

}  // namespace

std::array<double, kNutationArgumentCount> nutation_fundamental_arguments(double t) {
    std::array<double, kNutationArgumentCount> a{};
    for (std::size_t k = 0; k < 5; ++k) {
        const double (&c)[5] = kDelaunayArcseconds[k];
        a[k] = (c[0] + t * (c[1] + t * (c[2] + t * (c[3] + t * c[4])))) * kArcsecondsToRadians;
    }
    for (std::size_t k = 0; k < 8; ++k) {
        a[5 + k] = reduced_longitude(kPlanetaryLongitudes[k][0], kPlanetaryLongitudes[k][1], t);
    }
    a[13] = (kPrecessionRadians[0] + kPrecessionRadians[1] * t) * t;
    return a;
}

NutationArgumentRates nutation_fundamental_argument_rates(double t) {
    NutationArgumentRates r;
    for (std::size_t k = 0; k < 5; ++k) {
        const double (&c)[5] = kDelaunayArcseconds[k];
        r.first[k] = (c[1] + t * (2.0 * c[2] + t * (3.0 * c[3] + t * 4.0 * c[4]))) * kArcsecondsToRadians;
        r.second[k] = (2.0 * c[2] + t * (6.0 * c[3] + t * 12.0 * c[4])) * kArcsecondsToRadians;
    }
    for (std::size_t k = 0; k < 8; ++k) {
        r.first[5 + k] = kPlanetaryLongitudes[k][1];
    }
    r.first[13] = kPrecessionRadians[0] + 2.0 * kPrecessionRadians[1] * t;
    r.second[13] = 2.0 * kPrecessionRadians[1];
    return r;
}

NutationSeries::NutationSeries(std::vector<NutationTerm> longitude_terms, std::vector<NutationTerm> obliquity_terms,
                               std::uint64_t longitude_j0_count, std::uint64_t obliquity_j0_count)
    : longitude_terms_(std::move(longitude_terms)),
      obliquity_terms_(std::move(obliquity_terms)),
      longitude_j0_count_(longitude_j0_count),
      obliquity_j0_count_(obliquity_j0_count) {
    validate_series(longitude_terms_, longitude_j0_count_, "longitude");
    validate_series(obliquity_terms_, obliquity_j0_count_, "obliquity");

    // Distinct arguments in order of first appearance; the amplitude slot of a row
    // is 0/1 (longitude j=0 sin/cos), 2/3 (longitude j=1), 4..7 likewise for obliquity.
    std::map<MultiplierKey, std::size_t> index_of;
    std::vector<MultiplierKey> keys;
    auto add_series = [&](const std::vector<NutationTerm>& terms, std::uint64_t j0_count, std::size_t slot0) {
        for (std::size_t i = 0; i < terms.size(); ++i) {
            const MultiplierKey key = key_of(terms[i]);
            auto [it, inserted] = index_of.try_emplace(key, keys.size());
            if (inserted) {
                keys.push_back(key);
                coefficients_.emplace_back();
            }
            const std::size_t slot = slot0 + (i < j0_count ? 0 : 2);
            auto& amplitude = coefficients_[it->second].amplitude;
            amplitude[slot] += terms[i].sin_amplitude;
            amplitude[slot + 1] += terms[i].cos_amplitude;
        }
    };
    add_series(longitude_terms_, longitude_j0_count_, 0);
    add_series(obliquity_terms_, obliquity_j0_count_, 4);

    factor_begin_.reserve(keys.size() + 1);
    for (const MultiplierKey& key : keys) {
        factor_begin_.push_back(static_cast<std::uint32_t>(factors_.size()));
        for (std::size_t k = 0; k < kNutationArgumentCount; ++k) {
            // A zero multiplier adds an exact zero to the phase; skipping it leaves
            // the phase bit-identical to the full sum over the arguments.
            if (key[k] != 0) {
                factors_.push_back({static_cast<std::uint8_t>(k), static_cast<double>(key[k])});
            }
        }
    }
    factor_begin_.push_back(static_cast<std::uint32_t>(factors_.size()));
}

NutationAngles NutationSeries::evaluate(double jd_tt) const {
    const double t = (jd_tt - kJ2000JulianDate) / kDaysPerJulianCentury;
    const auto args = nutation_fundamental_arguments(t);
    double psi0 = 0.0;
    double psi1 = 0.0;
    double eps0 = 0.0;
    double eps1 = 0.0;
    const std::size_t n = coefficients_.size();
    // The phases of a block first, then their sines and cosines four at a time.
    double phase[kPhaseBlock];
    double sines[kPhaseBlock];
    double cosines[kPhaseBlock];
    for (std::size_t u0 = 0; u0 < n; u0 += kPhaseBlock) {
        const std::size_t m = std::min(kPhaseBlock, n - u0);
        for (std::size_t j = 0; j < m; ++j) {
            const std::size_t u = u0 + j;
            double p = 0.0;
            for (std::uint32_t f = factor_begin_[u]; f < factor_begin_[u + 1]; ++f) {
                p += factors_[f].multiplier * args[factors_[f].argument];
            }
            phase[j] = p;
        }
        const std::size_t padded = (m + 3) & ~std::size_t{3};
        for (std::size_t j = m; j < padded; ++j) {
            phase[j] = 0.0;
        }
        nutation_sine_cosine(phase, padded, sines, cosines);
        for (std::size_t j = 0; j < m; ++j) {
            const double sn = sines[j];
            const double cs = cosines[j];
            const auto& a = coefficients_[u0 + j].amplitude;
            psi0 += a[0] * sn + a[1] * cs;
            psi1 += a[2] * sn + a[3] * cs;
            eps0 += a[4] * sn + a[5] * cs;
            eps1 += a[6] * sn + a[7] * cs;
        }
    }
    return {(psi0 + psi1 * t) * kMicroarcsecondsToRadians, (eps0 + eps1 * t) * kMicroarcsecondsToRadians};
}

// The shared_ptr atomic free functions are deprecated in C++20 in favour of
// std::atomic<std::shared_ptr>; see g_registered_series for why they are kept.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void register_nutation_series(std::shared_ptr<const NutationSeries> series) {
    std::atomic_store(&g_registered_series, std::move(series));
    g_registrations.fetch_add(1, std::memory_order_release);
}

std::shared_ptr<const NutationSeries> registered_nutation_series() { return std::atomic_load(&g_registered_series); }
#pragma GCC diagnostic pop

bool nutation_series_registered() { return registered_nutation_series() != nullptr; }

namespace {

// The outermost scope alive on this thread, if any.
thread_local NutationSeriesScope* t_series_scope = nullptr;

std::shared_ptr<const NutationSeries> require_registered_series() {
    std::shared_ptr<const NutationSeries> series = registered_nutation_series();
    if (!series) {
        throw std::runtime_error("Native IERS 2000_R06 nutation tables are not registered");
    }
    return series;
}

}  // namespace

NutationSeriesScope::NutationSeriesScope() : outermost_(t_series_scope == nullptr) {
    if (outermost_) {
        t_series_scope = this;
    }
}

NutationSeriesScope::~NutationSeriesScope() {
    if (outermost_) {
        t_series_scope = nullptr;
    }
}

const NutationSeries& NutationSeriesScope::series() {
    if (!outermost_) {
        return t_series_scope->series();
    }
    if (!series_) {
        series_ = require_registered_series();
    }
    return *series_;
}

std::shared_ptr<const NutationSeries> NutationSeriesScope::shared_series() {
    if (!outermost_) {
        return t_series_scope->shared_series();
    }
    series();
    return series_;
}

std::shared_ptr<const NutationSeries> nutation_series_in_force() {
    if (t_series_scope != nullptr) {
        return t_series_scope->shared_series();
    }
    struct Seen {
        std::uint64_t registrations = 0;
        std::shared_ptr<const NutationSeries> series;
    };
    thread_local Seen seen;
    const std::uint64_t now = g_registrations.load(std::memory_order_acquire);
    if (!seen.series || seen.registrations != now) {
        seen = {now, require_registered_series()};
    }
    return seen.series;
}

NutationAngles nutation_2000a_radians(double jd_tt) {
    if (t_series_scope != nullptr) {
        return t_series_scope->series().evaluate(jd_tt);
    }
    return require_registered_series()->evaluate(jd_tt);
}

NutationAnglesDegrees nutation_2000a_degrees(double jd_tt) {
    const NutationAngles angles = nutation_2000a_radians(jd_tt);
    return {angles.dpsi_rad * kRadiansToDegrees, angles.deps_rad * kRadiansToDegrees};
}

NutationAngles NutationEpochCache::nutation_at(double jd_tt) const {
    const bool cacheable = !std::isnan(jd_tt);
    if (cacheable) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = entries_.find(jd_tt);
        if (it != entries_.end()) {
            return it->second;
        }
    }
    const NutationAngles computed = nutation_2000a_radians(jd_tt);
    if (!cacheable) {
        return computed;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A thread that missed the same epoch meanwhile may have inserted first; its pair wins.
    return entries_.try_emplace(jd_tt, computed).first->second;
}

std::size_t NutationEpochCache::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

}  // namespace ulvex::native
