/*
 * Weights two eye-response curves by a star's colour and blends rows of an extinction table into
 * magnitudes and transmissions per spectral bin. The response path validates its inputs, turns the
 * interpolated colour into a logarithmic flux correction for each bin, rescales by the largest
 * one, multiplies both curves and finally divides each by its own sum. The extinction path checks
 * the table once, in the kernel's constructor, so an interpolation has only its bracket and
 * fraction to check. The two paths share no state.
 */
#include "visibility/physical_visibility.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace ulvex::native {
namespace {

// Natural-log change of photon flux per magnitude: -0.4 ln 10.
constexpr double kLogFluxPerMagnitude = -0.9210340371976184;

bool finite_and_positive(double v) { return std::isfinite(v) && v > 0.0; }

// Compensated (Kahan) sum in index order: the bins may span many orders of
// magnitude, and the weights are normalised by this sum.
double kahan_sum(const std::vector<double>& values) {
    // The running error survives only if the operations keep their written order; a build that
    // lets the compiler reassociate floating-point arithmetic would reduce it to zero.
    double sum = 0.0;
    double compensation = 0.0;
    for (const double value : values) {
        const double y = value - compensation;
        const double t = sum + y;
        // t - sum is the part of y that reached the total, so subtracting y leaves the lost low
        // bits with a minus sign, and the next step adds them back. With sum = 1e16 and value 1, t
        // stays 1e16 and compensation becomes -1; a second 1 then gives y = 2 and the total
        // reaches 1e16 + 2.
        compensation = (t - sum) - y;
        sum = t;
    }
    return sum;
}

void validate_response_inputs(const std::vector<double>& band_wavelength_nm,
                              const std::vector<double>& band_differential_magnitude,
                              const std::vector<double>& spectral_bin_start_nm, double base_ratio,
                              const std::vector<double>& base_photopic, const std::vector<double>& base_scotopic) {
    const std::size_t band_count = band_wavelength_nm.size();
    if (band_count < 2 || band_differential_magnitude.size() != band_count) {
        throw std::invalid_argument("band wavelengths and differential magnitudes must have equal length >= 2");
    }
    const std::size_t bin_count = spectral_bin_start_nm.size();
    if (bin_count == 0 || base_photopic.size() != bin_count || base_scotopic.size() != bin_count) {
        throw std::invalid_argument("spectral bins and response weights must have equal nonzero length");
    }
    if (!finite_and_positive(base_ratio)) {
        throw std::invalid_argument("base scotopic-to-photopic ratio must be positive and finite");
    }
    // The strict increase keeps the divisor w[k] - w[k - 1] in colour_warp away from zero and
    // makes its binary search valid.
    for (std::size_t k = 0; k < band_count; ++k) {
        const bool increasing = k == 0 || band_wavelength_nm[k] > band_wavelength_nm[k - 1];
        if (!std::isfinite(band_wavelength_nm[k]) || !std::isfinite(band_differential_magnitude[k]) || !increasing) {
            throw std::invalid_argument(
                "band wavelengths must be finite and strictly increasing; magnitudes must be finite");
        }
    }
    // Bin starts may come in any order here, and their range is left to colour_warp. Single zero
    // weights are accepted; a curve of nothing but zeros passes this check and fails later on its
    // integral.
    for (std::size_t j = 0; j < bin_count; ++j) {
        const double p = base_photopic[j];
        const double s = base_scotopic[j];
        if (!std::isfinite(spectral_bin_start_nm[j]) || !std::isfinite(p) || !std::isfinite(s) || p < 0.0 || s < 0.0) {
            throw std::invalid_argument(
                "spectral bins and response weights must be finite; weights must be nonnegative");
        }
    }
}

// Logarithmic flux correction at one bin from the linearly interpolated colour.
double colour_warp(const std::vector<double>& w, const std::vector<double>& m, double lambda) {
    // upper_bound gives the first band strictly above lambda, hence the half-open domain. For
    // bands 400, 500, 600 a bin at 400 is accepted, a bin at 500 falls at the start of the second
    // segment, and a bin at 600 finds no upper band and throws.
    const auto upper = std::upper_bound(w.begin(), w.end(), lambda);
    if (upper == w.begin() || upper == w.end()) {
        throw std::out_of_range("spectral wavelength is outside the color-warp domain");
    }
    // At least 1 after the check above, so k - 1 is a valid index.
    const std::size_t k = static_cast<std::size_t>(upper - w.begin());
    const double dm = m[k - 1] + (lambda - w[k - 1]) / (w[k] - w[k - 1]) * (m[k] - m[k - 1]);
    const double correction = kLogFluxPerMagnitude * dm;
    // Finite magnitudes can still overflow in the difference m[k] - m[k - 1], so the result is
    // tested again.
    if (!std::isfinite(correction)) {
        throw std::runtime_error("color warp produced a nonfinite logarithmic correction");
    }
    return correction;
}

}  // namespace

ResolvedResponseWeights resolve_response_weights(const std::vector<double>& band_wavelength_nm,
                                                 const std::vector<double>& band_differential_magnitude,
                                                 const std::vector<double>& spectral_bin_start_nm,
                                                 double base_scotopic_to_photopic_ratio,
                                                 const std::vector<double>& base_photopic,
                                                 const std::vector<double>& base_scotopic) {
    validate_response_inputs(band_wavelength_nm, band_differential_magnitude, spectral_bin_start_nm,
                             base_scotopic_to_photopic_ratio, base_photopic, base_scotopic);
    const std::size_t bin_count = spectral_bin_start_nm.size();

    // The corrections are collected in a pass of their own because the largest must be known
    // before any of them is exponentiated.
    std::vector<double> correction(bin_count);
    for (std::size_t j = 0; j < bin_count; ++j) {
        correction[j] = colour_warp(band_wavelength_nm, band_differential_magnitude, spectral_bin_start_nm[j]);
    }
    // Relative to the brightest bin, so no factor overflows.
    const double largest = *std::max_element(correction.begin(), correction.end());

    ResolvedResponseWeights out;
    out.photopic.resize(bin_count);
    out.scotopic.resize(bin_count);
    for (std::size_t j = 0; j < bin_count; ++j) {
        // The exponent is never positive, so the factor is at most 1. Colours of -1 and 1.5 mag
        // give corrections of 0.921 and -1.382, hence factors of 1 and exp(-2.303) = 0.1. A
        // constant added to every magnitude cancels here, and an extremely faint bin may underflow
        // to 0.
        const double flux_factor = std::exp(correction[j] - largest);
        out.photopic[j] = base_photopic[j] * flux_factor;
        out.scotopic[j] = base_scotopic[j] * flux_factor;
    }
    const double photopic_integral = kahan_sum(out.photopic);
    const double scotopic_integral = kahan_sum(out.scotopic);
    // Must come before the divisions below: a sum is zero when the curve is all zeros or has
    // weight only in bins whose factor underflowed.
    if (!finite_and_positive(photopic_integral) || !finite_and_positive(scotopic_integral)) {
        throw std::runtime_error("resolved response integral is nonpositive or nonfinite");
    }
    out.scotopic_to_photopic_ratio = base_scotopic_to_photopic_ratio * scotopic_integral / photopic_integral;
    if (!finite_and_positive(out.scotopic_to_photopic_ratio)) {
        throw std::runtime_error("resolved scotopic-to-photopic ratio is nonpositive or nonfinite");
    }
    for (std::size_t j = 0; j < bin_count; ++j) {
        out.photopic[j] /= photopic_integral;
        out.scotopic[j] /= scotopic_integral;
    }
    return out;
}

PhysicalVisibilityDirectExtinctionKernel::PhysicalVisibilityDirectExtinctionKernel(
    std::vector<double> extinction_magnitude, std::uint64_t spectral_bin_count)
    : storage_(std::move(extinction_magnitude)), spectral_bin_count_(spectral_bin_count) {
    // The zero test stands first so that the remainder is never taken by zero; row_count() relies
    // on the same guarantee. Six values with 3 bins make two rows, seven values throw.
    if (spectral_bin_count_ == 0 || storage_.empty() || storage_.size() % spectral_bin_count_ != 0) {
        throw std::invalid_argument("direct-extinction storage must contain complete nonempty rows");
    }
    for (const double value : storage_) {
        if (!std::isfinite(value) || value < 0.0) {
            throw std::invalid_argument("direct-extinction storage must be finite and nonnegative");
        }
    }
}

DirectExtinction PhysicalVisibilityDirectExtinctionKernel::interpolate(std::uint64_t low, std::uint64_t high,
                                                                       double fraction) const {
    // Checking high against the row count and low against high bounds both rows. The finiteness
    // test is needed because NaN would pass both range comparisons.
    if (high >= row_count() || low > high || !std::isfinite(fraction) || fraction < 0.0 || fraction > 1.0) {
        throw std::out_of_range("direct-extinction interpolation bracket is invalid");
    }
    const std::size_t bins = static_cast<std::size_t>(spectral_bin_count_);
    const double* row_low = storage_.data() + low * bins;
    const double* row_high = storage_.data() + high * bins;
    DirectExtinction out;
    out.magnitudes.resize(bins);
    out.transmissions.resize(bins);
    for (std::size_t i = 0; i < bins; ++i) {
        // The blend is made in magnitudes, not in transmissions: halfway between 0 and 5 mag lies
        // 2.5 mag, a transmission of 0.1, while averaging the transmissions 1 and 0.01 would give
        // 0.505.
        const double m = low == high ? row_low[i] : row_low[i] + (row_high[i] - row_low[i]) * fraction;
        out.magnitudes[i] = m;
        out.transmissions[i] = std::pow(10.0, -0.4 * m);
    }
    return out;
}

}  // namespace ulvex::native
