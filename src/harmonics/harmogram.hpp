// Harmogram: how strongly a set of ecliptic longitudes, or the pairwise angular
// differences within or between longitude sets sampled over time, expresses each
// harmonic of the circle.
//
// Angles are degrees at this interface. Every (X, Y) sum is reported as an
// amplitude |X + iY| and a phase atan2(Y, X) in [0, 360) degrees; amplitudes
// below kHarmonicPhaseFloor carry phase 0 (the phase of noise is meaningless).
// All functions are pure; harmogram_trace_batch is the library's one parallel
// loop (OpenMP, a team sized to the work by parallel_team_size: small batches
// and forked children run on the calling thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ulvex::native {

inline constexpr double kHarmonicPhaseFloor = 1e-12;
// Full width at half maximum of a unit Gaussian, 2 sqrt(2 ln 2).
inline constexpr double kGaussianFwhmPerSigma = 2.3548200450309493;

struct HarmonicComponent {
    std::int32_t harmonic = 0;
    double amplitude = 0.0;
    double phase_deg = 0.0;
};

// Amplitude and phase of the complex sum x + iy under the convention above.
HarmonicComponent harmonic_component(std::int32_t harmonic, double x, double y);

// Mean (or, with raw_sum, plain sum) of e^{iH lambda} over the longitudes, one
// component per requested harmonic in the given order; any integer H is allowed.
// Throws std::invalid_argument "longitudes_deg must not be empty".
std::vector<HarmonicComponent> harmogram_compute_components(const std::vector<double>& longitudes_deg,
                                                            const std::vector<std::int32_t>& harmonics, bool raw_sum);

struct IntensitySpectrum {
    double h0_amplitude = 0.0;                  // mean of the sampled intensity
    std::vector<HarmonicComponent> components;  // harmonic_start ... harmonic_stop
};

// Samples the intensity orb function of an N-fold aspect family (orbs centred on
// the multiples of 360/N, widths given for harmonic one and divided by N) at
// sample_count equally spaced points and returns its DFT with the e^{-ikx} sign,
// normalised by sample_count. orb_mode: "cosine_bell", "top_hat", "triangular",
// "gaussian"; orb_scaling_mode: "equated_to_harmonic_one".
// Throws std::invalid_argument for harmonic_number < 1, an unknown scaling mode, an
// unknown orb mode (when a sample falls in an orb); std::length_error for a
// negative sample_count or harmonic_stop < harmonic_start - 1. sample_count 0
// gives NaN amplitudes.
IntensitySpectrum harmogram_intensity_components(int harmonic_number, int harmonic_start, int harmonic_stop,
                                                 int sample_count, const std::string& orb_mode, double orb_width_deg,
                                                 bool include_conjunction, const std::string& orb_scaling_mode,
                                                 double gaussian_width_deg, bool gaussian_fwhm_mode);

// Which differences of a time sample enter its harmonic vectors.
struct PairSelection {
    bool same_source_target = true;  // pairs within the source set, else source x target
    bool ordered = false;            // both lambda_i - lambda_j and lambda_j - lambda_i
    bool include_self = false;       // the zero difference of a longitude with itself
};

// Spectrum coefficient amplitude * e^{i phase}, one per harmonic, paired by position.
struct IntensityCoefficient {
    double amplitude = 0.0;
    double phase_deg = 0.0;
};

struct HarmogramTrace {
    std::size_t harmonic_count = 0;
    std::vector<double> total_strengths;        // one per sample
    std::vector<HarmonicComponent> components;  // sample s, harmonic i at s * harmonic_count + i

    const HarmonicComponent* sample_components(std::size_t sample) const {
        return components.data() + sample * harmonic_count;
    }
};

// Where a batch writes sample s's results: its total at totals[s], and its
// components either as records at components[s * H + i] or, when components is
// null, as (harmonic, amplitude, phase_deg) doubles at
// component_triples[(s * H + i) * 3], H being the number of harmonics.
struct TraceSlots {
    double* totals = nullptr;
    HarmonicComponent* components = nullptr;
    double* component_triples = nullptr;
};

// The checks harmogram_trace_batch makes before any work (see below).
void validate_trace_inputs(const std::vector<std::vector<double>>& samples_source_lons,
                           const std::vector<std::vector<double>>& samples_target_lons, PairSelection pairs,
                           const std::vector<std::int32_t>& harmonics,
                           const std::vector<IntensityCoefficient>& intensity_components);

// For every time sample s: the mean (or raw_sum sum) Z_i of e^{iH_i d} over the
// pair differences d (degrees, reduced to [0, 360)) selected by `pairs`, and the
// projection h0_contribution + sum_i 2 Re(C_i Z_i) onto the intensity spectrum,
// i.e. the Fourier reconstruction of the intensity function averaged (or summed)
// over the differences. An empty difference set gives Z = 0.
// Throws std::invalid_argument before any work when the target set has fewer
// samples than the source set (source x target pairs) or when there are fewer
// intensity coefficients than harmonics. A team of T threads splits the samples
// statically: thread t takes the contiguous block of N div T samples (one more
// for t < N mod T) starting at t (N div T) + min(t, N mod T), and writes only
// its own samples' slots; every sample's result is the same whichever thread
// computes it.
HarmogramTrace harmogram_trace_batch(const std::vector<std::vector<double>>& samples_source_lons,
                                     const std::vector<std::vector<double>>& samples_target_lons, PairSelection pairs,
                                     bool raw_sum, double h0_contribution, const std::vector<std::int32_t>& harmonics,
                                     const std::vector<IntensityCoefficient>& intensity_components);

// The same batch written into caller-sized slots (N totals, N * H components),
// for results that are not made of the records above.
void harmogram_trace_batch_into(const std::vector<std::vector<double>>& samples_source_lons,
                                const std::vector<std::vector<double>>& samples_target_lons, PairSelection pairs,
                                bool raw_sum, double h0_contribution, const std::vector<std::int32_t>& harmonics,
                                const std::vector<IntensityCoefficient>& intensity_components, TraceSlots slots);

}  // namespace ulvex::native
