/*
 * Turns angles in degrees into sums of e^{iHd} and reports each as amplitude and phase through one
 * shared conversion. Plain longitudes are summed directly, while an orb function is sampled round
 * the circle and transformed into a spectrum. The batch path forms the pair differences of each
 * time sample, sums them per harmonic and projects the sums onto such a spectrum. Its
 * trace-returning entry allocates the result and delegates to the slot-writing one, which
 * validates, prepares shared read-only tables and then runs blocks of samples serially or on an
 * OpenMP team.
 */
#include "harmonics/harmogram.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <exception>
#include <stdexcept>

#include <omp.h>

#include "geometry/angles.hpp"
#include "harmonics/parallel_team.hpp"

namespace ulvex::native {

namespace {

// Unknown is a value rather than an immediate error: the throw comes only once a sample falls
// inside an orb.
enum class OrbShape { CosineBell, TopHat, Triangular, Gaussian, Unknown };

OrbShape parse_orb_shape(const std::string& mode) {
    if (mode == "cosine_bell")
        return OrbShape::CosineBell;
    if (mode == "top_hat")
        return OrbShape::TopHat;
    if (mode == "triangular")
        return OrbShape::Triangular;
    if (mode == "gaussian")
        return OrbShape::Gaussian;
    return OrbShape::Unknown;
}

// Appends the pair differences of one time sample, each reduced into [0, 360) by
// floor division. A tiny negative difference rounds to 360 itself, harmless for
// the periodic functions of a difference.
void collect_differences(const std::vector<double>& source, const std::vector<double>& target, PairSelection pairs,
                         std::vector<double>& out) {
    // Clearing keeps the capacity, so a buffer reused across samples stops allocating once it has
    // held the largest set.
    out.clear();
    const std::size_t m = source.size();
    if (!pairs.same_source_target) {
        // The ordered and include_self flags have no effect here; m sources and k targets give m *
        // k differences.
        for (const double s : source)
            for (const double t : target)
                out.push_back(reduce_by_floor(s - t, kDegreesPerTurn));
    } else if (pairs.ordered) {
        // Self pairs are recognised by position, not value, so two equal longitudes still
        // contribute zero differences. Three longitudes give 6 differences, or 9 with
        // include_self.
        for (std::size_t i = 0; i < m; ++i)
            for (std::size_t j = 0; j < m; ++j)
                if (i != j || pairs.include_self) {
                    out.push_back(reduce_by_floor(source[i] - source[j], kDegreesPerTurn));
                }
    } else {
        // Each pair appears once as earlier minus later, so the input order decides the sign of
        // the phase. Three longitudes give 3 differences, or 6 with include_self.
        for (std::size_t j = 0; j < m; ++j)
            for (std::size_t l = pairs.include_self ? j : j + 1; l < m; ++l)
                out.push_back(reduce_by_floor(source[j] - source[l], kDegreesPerTurn));
    }
}

// Scratch of one thread: e^{iHd} for the current harmonic and the rotor e^{id},
// one entry per pair difference.
struct RotorScratch {
    // The z arrays carry over from one harmonic to the next within a sample; the step arrays are
    // filled only when some harmonic is chained.
    std::vector<double> z_cos, z_sin, step_cos, step_sin;
};

// Fills row[i] with the components of one time sample and returns
// sum_i 2 Re(C_i Z_i). chained[i] marks harmonics[i] == harmonics[i-1] + 1.
double project_sample(const std::vector<double>& differences, bool raw_sum, const std::vector<std::int32_t>& harmonics,
                      const std::vector<char>& chained, bool any_chained,
                      const std::vector<std::complex<double>>& spectrum, RotorScratch& scratch,
                      HarmonicComponent* row) {
    const std::size_t count = differences.size();
    // Stale values from the previous sample may remain after the resize. They are never read,
    // because the first harmonic is never chained and so overwrites all entries.
    scratch.z_cos.resize(count);
    scratch.z_sin.resize(count);
    double* zc = scratch.z_cos.data();
    double* zs = scratch.z_sin.data();
    if (any_chained) {
        scratch.step_cos.resize(count);
        scratch.step_sin.resize(count);
        for (std::size_t j = 0; j < count; ++j) {
            const double arg = differences[j] * kDegreesToRadians;
            scratch.step_cos[j] = std::cos(arg);
            scratch.step_sin[j] = std::sin(arg);
        }
    }
    const double* wc = scratch.step_cos.data();
    const double* ws = scratch.step_sin.data();
    // An empty difference set would divide by zero; scale 1 leaves both sums at 0 instead.
    const double scale = (raw_sum || count == 0) ? 1.0 : 1.0 / static_cast<double>(count);
    double projection = 0.0;
    for (std::size_t i = 0; i < harmonics.size(); ++i) {
        double sum_cos = 0.0;
        double sum_sin = 0.0;
        if (chained[i]) {
            // Complex product (zc + i zs)(wc + i ws), which needs z to hold the harmonic just
            // before this one. Both parts are computed before either is stored, since each uses
            // the old pair. For d = 30 and harmonics 3, 4, 5 the angle goes 90, 120, 150 degrees.
            for (std::size_t j = 0; j < count; ++j) {
                const double c = zc[j] * wc[j] - zs[j] * ws[j];
                const double sn = zc[j] * ws[j] + zs[j] * wc[j];
                zc[j] = c;
                zs[j] = sn;
                sum_cos += c;
                sum_sin += sn;
            }
        } else if (harmonics[i] == 1 && any_chained) {
            // The rotor is e^{iHd} for H = 1, bit for bit.
            for (std::size_t j = 0; j < count; ++j) {
                // Copied into z, not just summed, so that a following harmonic 2 can be chained
                // from it.
                zc[j] = wc[j];
                zs[j] = ws[j];
                sum_cos += zc[j];
                sum_sin += zs[j];
            }
        } else {
            // Direct evaluation starts a new run: it leaves e^{iHd} in z for a chained successor.
            const double h = static_cast<double>(harmonics[i]);
            for (std::size_t j = 0; j < count; ++j) {
                const double arg = h * differences[j] * kDegreesToRadians;
                zc[j] = std::cos(arg);
                zs[j] = std::sin(arg);
                sum_cos += zc[j];
                sum_sin += zs[j];
            }
        }
        const std::complex<double> z(scale * sum_cos, scale * sum_sin);
        row[i] = harmonic_component(harmonics[i], z.real(), z.imag());
        // The factor 2 adds the conjugate term of -H, so only one of each pair is listed. C = 0.5
        // and Z = 0.6 + 0.8i add 2 * 0.3 = 0.6. The unrounded z is used, so a component below the
        // phase floor still counts.
        projection += 2.0 * (spectrum[i] * z).real();
    }
    return projection;
}

}  // namespace

HarmonicComponent harmonic_component(std::int32_t harmonic, double x, double y) {
    HarmonicComponent c;
    c.harmonic = harmonic;
    c.amplitude = std::abs(std::complex<double>(x, y));
    // Below the floor the phase keeps its default 0. A NaN amplitude fails the comparison too and
    // ends up with phase 0.
    if (c.amplitude >= kHarmonicPhaseFloor) {
        // atan2 yields (-180, 180]; for x = 0, y = -2 it gives -90, which is reduced to 270.
        double phase = reduce_by_floor(std::atan2(y, x) * kRadiansToDegrees, kDegreesPerTurn);
        // A tiny negative angle reduces to 360 itself; it belongs at 0.
        if (std::abs(phase - 360.0) <= kHarmonicPhaseFloor)
            phase = 0.0;
        c.phase_deg = phase;
    }
    return c;
}

std::vector<HarmonicComponent> harmogram_compute_components(const std::vector<double>& longitudes_deg,
                                                            const std::vector<std::int32_t>& harmonics, bool raw_sum) {
    if (longitudes_deg.empty())
        throw std::invalid_argument("longitudes_deg must not be empty");
    const double n = static_cast<double>(longitudes_deg.size());
    std::vector<HarmonicComponent> out;
    out.reserve(harmonics.size());
    for (const std::int32_t h : harmonics) {
        double s = 0.0;
        double c = 0.0;
        // Longitudes need no prior reduction, since H is an integer and whole turns cancel. For 0
        // and 90 degrees, H = 4 gives 1 + 1, a mean of amplitude 1; H = 2 gives 1 - 1, amplitude 0
        // up to rounding.
        for (const double lon : longitudes_deg) {
            const double arg = static_cast<double>(h) * lon * kDegreesToRadians;
            s += std::sin(arg);
            c += std::cos(arg);
        }
        if (!raw_sum) {
            s /= n;
            c /= n;
        }
        out.push_back(harmonic_component(h, c, s));
    }
    return out;
}

IntensitySpectrum harmogram_intensity_components(int harmonic_number, int harmonic_start, int harmonic_stop,
                                                 int sample_count, const std::string& orb_mode, double orb_width_deg,
                                                 bool include_conjunction, const std::string& orb_scaling_mode,
                                                 double gaussian_width_deg, bool gaussian_fwhm_mode) {
    if (harmonic_number < 1)
        throw std::invalid_argument("harmonic_number must be positive");
    if (orb_scaling_mode != "equated_to_harmonic_one")
        throw std::invalid_argument("unsupported orb_scaling_mode: " + orb_scaling_mode);
    if (sample_count < 0)
        throw std::length_error("sample_count must not be negative");

    const double n = static_cast<double>(harmonic_number);
    const double spacing_deg = 360.0 / n;
    std::vector<double> centres_deg;
    centres_deg.reserve(static_cast<std::size_t>(harmonic_number));
    // For N = 4 the centres are 0, 90, 180 and 270, or the last three without the conjunction. N =
    // 1 without it has no centre, so the intensity stays zero and the orb mode goes unchecked.
    for (int j = include_conjunction ? 0 : 1; j < harmonic_number; ++j)
        centres_deg.push_back(static_cast<double>(j) * spacing_deg);

    // Orbs are quoted for the conjunction family (harmonic one) and narrow with N.
    const double half_width_deg = orb_width_deg / n;
    // A width of 8 with N = 4 gives sigma 2, or about 0.849 when the width is a full width at half
    // maximum.
    double sigma_deg = gaussian_width_deg / n;
    if (gaussian_fwhm_mode)
        sigma_deg /= kGaussianFwhmPerSigma;
    const OrbShape shape = parse_orb_shape(orb_mode);

    const double s_count = static_cast<double>(sample_count);
    std::vector<double> intensity(static_cast<std::size_t>(sample_count), 0.0);
    for (int j = 0; j < sample_count; ++j) {
        const double x_deg = static_cast<double>(j) * 360.0 / s_count;
        double& level = intensity[static_cast<std::size_t>(j)];
        for (const double centre : centres_deg) {
            // Signed shortest distance to the centre, in [-180, 180): x = 350 against centre 0
            // gives 350, then -10.
            double delta = reduce_by_floor(x_deg - centre, kDegreesPerTurn);
            if (delta >= 180.0)
                delta -= 360.0;
            const double a = std::abs(delta);
            // The comparison also truncates the Gaussian at the orb edge.
            if (a > half_width_deg)
                continue;
            double weight = 0.0;
            // With half width 2 and distance 1, the bell and the triangle both give 0.5. Both fall
            // to 0 at the edge, where the top hat is still 1. A zero half width makes them 0 / 0
            // at the centre, hence NaN.
            switch (shape) {
                case OrbShape::CosineBell: weight = (std::cos(delta * kPi / half_width_deg) + 1.0) * 0.5; break;
                case OrbShape::TopHat: weight = 1.0; break;
                case OrbShape::Triangular: weight = 1.0 - a / half_width_deg; break;
                case OrbShape::Gaussian: {
                    const double z = a / sigma_deg;
                    weight = std::exp(-0.5 * (z * z));
                    break;
                }
                case OrbShape::Unknown: throw std::invalid_argument("unknown orb_mode: " + orb_mode);
            }
            // Overlapping orbs take the stronger weight; a NaN weight is ignored.
            if (weight > level)
                level = weight;
        }
    }

    IntensitySpectrum out;
    double total = 0.0;
    for (const double v : intensity)
        total += v;
    out.h0_amplitude = total / s_count;

    // Widened before subtracting so that extreme bounds cannot overflow int. harmonic_stop =
    // harmonic_start - 1 is valid and yields no components.
    const long long count = static_cast<long long>(harmonic_stop) - harmonic_start + 1;
    if (count < 0)
        throw std::length_error("harmonic_stop must not be less than harmonic_start - 1");
    out.components.reserve(static_cast<std::size_t>(count));
    // A 64-bit counter lets the loop end even when harmonic_stop is the largest int.
    for (long long k = harmonic_start; k <= harmonic_stop; ++k) {
        double x = 0.0;
        double y = 0.0;
        // Direct sum costing sample_count steps per harmonic; the minus on y gives the e^{-ikx}
        // sign. With N = 4, the conjunction included and 360 samples, the intensity repeats every
        // 90 samples, so harmonics that are not multiples of 4 hold only rounding noise.
        for (int j = 0; j < sample_count; ++j) {
            const double x_rad = static_cast<double>(j) * 360.0 / s_count * kDegreesToRadians;
            const double arg = static_cast<double>(k) * x_rad;
            const double v = intensity[static_cast<std::size_t>(j)];
            x += v * std::cos(arg);
            y -= v * std::sin(arg);
        }
        out.components.push_back(harmonic_component(static_cast<std::int32_t>(k), x / s_count, y / s_count));
    }
    return out;
}

void validate_trace_inputs(const std::vector<std::vector<double>>& samples_source_lons,
                           const std::vector<std::vector<double>>& samples_target_lons, PairSelection pairs,
                           const std::vector<std::int32_t>& harmonics,
                           const std::vector<IntensityCoefficient>& intensity_components) {
    // Surplus target samples or coefficients are accepted and ignored. The target set is not
    // examined for pairs within the source.
    if (!pairs.same_source_target && samples_target_lons.size() < samples_source_lons.size())
        throw std::invalid_argument(
            "harmogram_trace_batch: samples_target_lons must have at least as many samples as "
            "samples_source_lons");
    if (intensity_components.size() < harmonics.size())
        throw std::invalid_argument(
            "harmogram_trace_batch: intensity_components must have at least one entry per harmonic");
}

void harmogram_trace_batch_into(const std::vector<std::vector<double>>& samples_source_lons,
                                const std::vector<std::vector<double>>& samples_target_lons, PairSelection pairs,
                                bool raw_sum, double h0_contribution, const std::vector<std::int32_t>& harmonics,
                                const std::vector<IntensityCoefficient>& intensity_components, TraceSlots slots) {
    const std::size_t n = samples_source_lons.size();
    const std::size_t hc = harmonics.size();
    validate_trace_inputs(samples_source_lons, samples_target_lons, pairs, harmonics, intensity_components);

    std::vector<std::complex<double>> spectrum;
    spectrum.reserve(hc);
    for (std::size_t i = 0; i < hc; ++i) {
        // Coefficients are paired with harmonics by position and converted once to rectangular
        // form, which all samples then share.
        const double phi = intensity_components[i].phase_deg * kDegreesToRadians;
        spectrum.push_back(intensity_components[i].amplitude * std::complex<double>(std::cos(phi), std::sin(phi)));
    }

    // Runs of consecutive harmonics advance e^{iHd} by the rotor e^{id} instead of
    // evaluating sine and cosine afresh: the rounding of the recurrence after k
    // steps (about k ulp) stays below that of forming the argument H*d itself.
    std::vector<char> chained(hc, 0);
    bool any_chained = false;
    for (std::size_t i = 1; i < hc; ++i) {
        // Widened so that adding 1 to the largest int32 cannot overflow. Harmonics 1, 2, 3, 6, 7
        // give flags 0, 1, 1, 0, 1.
        chained[i] = static_cast<long long>(harmonics[i]) == static_cast<long long>(harmonics[i - 1]) + 1;
        any_chained = any_chained || chained[i];
    }

    // Stands in for the targets within one set, where samples_target_lons may be shorter and must
    // not be indexed. As a const lvalue it lets the reference below bind without a copy.
    const std::vector<double> no_targets;
    // Samples [begin, end), with one difference buffer and one scratch reused
    // across them.
    auto run_block = [&](std::size_t begin, std::size_t end) {
        std::vector<double> differences;
        RotorScratch scratch;
        // Staging row for the triples layout only; with a components slot the records are written
        // in place.
        std::vector<HarmonicComponent> row(slots.components == nullptr ? hc : 0);
        for (std::size_t s = begin; s < end; ++s) {
            const std::vector<double>& targets = pairs.same_source_target ? no_targets : samples_target_lons[s];
            collect_differences(samples_source_lons[s], targets, pairs, differences);
            HarmonicComponent* const first = slots.components == nullptr ? row.data() : slots.components + s * hc;
            const double projection =
                project_sample(differences, raw_sum, harmonics, chained, any_chained, spectrum, scratch, first);
            slots.totals[s] = h0_contribution + projection;
            if (slots.components == nullptr) {
                // With 2 harmonics, sample 3 starts at double 3 * 2 * 3 = 18.
                double* triple = slots.component_triples + s * hc * 3;
                for (const HarmonicComponent& c : row) {
                    *triple++ = static_cast<double>(c.harmonic);
                    *triple++ = c.amplitude;
                    *triple++ = c.phase_deg;
                }
            }
        }
    };

    // Work: pair differences times harmonics, each sample counted at least once.
    std::uint64_t work = 0;
    // At least 1, so a batch without harmonics still counts its pair differences as work.
    const std::uint64_t per_difference = std::max<std::uint64_t>(hc, 1);
    for (std::size_t s = 0; s < n; ++s) {
        const std::uint64_t m = samples_source_lons[s].size();
        const std::uint64_t k = pairs.same_source_target ? m : samples_target_lons[s].size();
        // An upper estimate: unordered pairs form only about half of m * k. Ten longitudes and 36
        // harmonics count (100 + 1) * 36 = 3636.
        work += (m * k + 1) * per_difference;
    }
    const int team = parallel_team_size(work);
    if (team <= 1) {
        run_block(0, n);
        return;
    }

    // Exceptions must not leave an OpenMP region; the first one is rethrown after it.
    std::exception_ptr failure;
#pragma omp parallel num_threads(team)
    {
        // The partition uses the team size read inside the region, since OpenMP may grant fewer
        // threads than requested and every sample must still be covered.
        try {
            // Static contiguous partition: thread t owns q (+1 for the first r threads) samples.
            const std::size_t threads = static_cast<std::size_t>(omp_get_num_threads());
            const std::size_t t = static_cast<std::size_t>(omp_get_thread_num());
            const std::size_t q = n / threads;
            const std::size_t r = n % threads;
            // Ten samples on 4 threads have q = 2 and r = 2, so blocks start at 0, 3, 6, 8 with
            // lengths 3, 3, 2, 2.
            const std::size_t begin = t * q + (t < r ? t : r);
            run_block(begin, begin + q + (t < r ? 1 : 0));
        } catch (...) {
#pragma omp critical(ulvex_harmogram_failure)
            // Later failures are dropped, and the other threads still finish their blocks, so the
            // slots may be partly written when the exception reaches the caller.
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

HarmogramTrace harmogram_trace_batch(const std::vector<std::vector<double>>& samples_source_lons,
                                     const std::vector<std::vector<double>>& samples_target_lons, PairSelection pairs,
                                     bool raw_sum, double h0_contribution, const std::vector<std::int32_t>& harmonics,
                                     const std::vector<IntensityCoefficient>& intensity_components) {
    // Checked here as well as in the delegate, so that bad input throws before the result is
    // allocated.
    validate_trace_inputs(samples_source_lons, samples_target_lons, pairs, harmonics, intensity_components);
    const std::size_t n = samples_source_lons.size();
    HarmogramTrace out;
    out.harmonic_count = harmonics.size();
    // Both vectors get their final size before their data pointers are handed out; the threads
    // write through those pointers and nothing may resize the vectors meanwhile.
    out.total_strengths.assign(n, 0.0);
    out.components.assign(n * out.harmonic_count, HarmonicComponent{});
    harmogram_trace_batch_into(samples_source_lons, samples_target_lons, pairs, raw_sum, h0_contribution, harmonics,
                               intensity_components, TraceSlots{out.total_strengths.data(), out.components.data()});
    return out;
}

}  // namespace ulvex::native
