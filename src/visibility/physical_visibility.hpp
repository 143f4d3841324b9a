// Spectral kernels of a physical visibility model: the eye's photopic and
// scotopic response re-weighted by a star's colour, and direct atmospheric
// extinction interpolated between tabulated states. Wavelengths in nanometres,
// colours and extinction in magnitudes. Plain values, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ulvex::native {

struct ResolvedResponseWeights {
    double scotopic_to_photopic_ratio = 0.0;
    std::vector<double> photopic;  // one per spectral bin, sums to 1
    std::vector<double> scotopic;  // one per spectral bin, sums to 1
};

// Re-weights the base response functions by the star's relative photon flux per
// bin. The colour is given as differential magnitudes m_k at band wavelengths
// w_0 < ... < w_{K-1} (K >= 2) and interpolated linearly to each bin start
// lambda_j, which must lie in [w_0, w_{K-1}); the flux factor is
// 10^(-0.4 dm_j), scaled so that the largest is 1. Returns the normalised
// weights and base_ratio * S / P, with P and S the Kahan-summed weighted
// responses. Throws std::invalid_argument for inconsistent or non-finite
// inputs, std::out_of_range for a bin outside the band range and
// std::runtime_error for a non-finite or non-positive result.
ResolvedResponseWeights resolve_response_weights(const std::vector<double>& band_wavelength_nm,
                                                 const std::vector<double>& band_differential_magnitude,
                                                 const std::vector<double>& spectral_bin_start_nm,
                                                 double base_scotopic_to_photopic_ratio,
                                                 const std::vector<double>& base_photopic,
                                                 const std::vector<double>& base_scotopic);

struct DirectExtinction {
    std::vector<double> magnitudes;     // one per spectral bin
    std::vector<double> transmissions;  // 10^(-0.4 m), one per spectral bin
};

// A table of extinction magnitudes, one row of spectral_bin_count values per
// tabulated atmospheric state, row-major. Immutable once built.
class PhysicalVisibilityDirectExtinctionKernel {
public:
    // Throws std::invalid_argument unless the storage holds at least one whole
    // row of a nonzero bin count and every value is finite and >= 0.
    PhysicalVisibilityDirectExtinctionKernel(std::vector<double> extinction_magnitude,
                                             std::uint64_t spectral_bin_count);

    // Linear interpolation from row low (fraction 0) to row high (fraction 1);
    // low == high returns that row whatever the fraction. Throws
    // std::out_of_range unless low <= high < row_count() and 0 <= fraction <= 1.
    DirectExtinction interpolate(std::uint64_t low, std::uint64_t high, double fraction) const;

    std::uint64_t spectral_bin_count() const { return spectral_bin_count_; }
    std::uint64_t row_count() const { return storage_.size() / spectral_bin_count_; }

private:
    std::vector<double> storage_;
    std::uint64_t spectral_bin_count_;
};

}  // namespace ulvex::native
