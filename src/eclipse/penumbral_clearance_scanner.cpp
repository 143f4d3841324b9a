// Clearance of one site through a series of penumbral cones in time.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "eclipse/penumbral_generators.hpp"
#include "eclipse/penumbral_shadow.hpp"

namespace ulvex::native {

using penumbral::finite3;
using penumbral::vec3_at;

// A throw in the loop abandons construction, so a scanner that exists holds one validated cone per
// epoch, paired by index. Problems surface in index order: row i is converted before epoch i + 1
// is checked.
PenumbralClearanceScanner::PenumbralClearanceScanner(std::vector<double> epochs,
                                                     std::vector<PenumbralShadowRow> shadow_rows)
    : epochs_(std::move(epochs)) {
    // The count comes from the member because the epochs parameter has already been moved from.
    const std::size_t n = epochs_.size();
    // Three samples are the fewest that give scan an interior one with a neighbour on each side.
    if (n < 3 || shadow_rows.size() != n) {
        throw std::invalid_argument("penumbral clearance scanner requires at least three paired epochs and shadows");
    }
    // The loop only tests epochs_[i + 1], which leaves the first epoch to be tested here.
    if (!std::isfinite(epochs_[0])) {
        throw std::invalid_argument("penumbral clearance epochs must be finite");
    }
    shadows_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        shadows_.push_back(penumbral_shadow_from_row(shadow_rows[i]));
        if (i + 1 < n) {
            if (!std::isfinite(epochs_[i + 1])) {
                throw std::invalid_argument("penumbral clearance epochs must be finite");
            }
            // scan relies on this order for its range test, its binary search and the neighbours
            // it puts in a bracket.
            if (!(epochs_[i + 1] > epochs_[i])) {
                throw std::invalid_argument("penumbral clearance epochs must be strictly increasing");
            }
        }
    }
}

PenumbralClearanceScan PenumbralClearanceScanner::scan(const std::array<double, 3>& site_xyz_itrf_km,
                                                       double witness_epoch,
                                                       const PenumbralShadowRow& witness_shadow_row) const {
    if (!finite3(site_xyz_itrf_km.data())) {
        throw std::invalid_argument("penumbral clearance site must be finite");
    }
    if (!std::isfinite(witness_epoch)) {
        throw std::invalid_argument("penumbral clearance witness epoch must be finite");
    }
    // Both ends are allowed. A witness equal to an end is found by the search below, so an
    // inserted witness always falls strictly between two stored epochs.
    if (!(epochs_.front() <= witness_epoch && witness_epoch <= epochs_.back())) {
        throw std::invalid_argument("penumbral clearance witness epoch must lie inside the scanner interval");
    }
    // The witness row is validated even when its epoch matches a stored one and its cone goes
    // unused.
    const PenumbralShadow witness = penumbral_shadow_from_row(witness_shadow_row);
    const Vec3 site = vec3_at(site_xyz_itrf_km.data());

    std::vector<std::pair<double, double>> samples;
    samples.reserve(epochs_.size() + 1);
    for (std::size_t i = 0; i < epochs_.size(); ++i) {
        samples.emplace_back(epochs_[i], penumbral_cone_clearance(shadows_[i], site));
    }
    // The match is exact: on equality the stored cone supplies the sample, while a witness
    // differing in the last bit becomes a sample of its own.
    if (!std::binary_search(epochs_.begin(), epochs_.end(), witness_epoch)) {
        samples.emplace_back(witness_epoch, penumbral_cone_clearance(witness, site));
        std::sort(samples.begin(), samples.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    PenumbralClearanceScan out;
    // Clearance is negative outside a cone, so starting from zero would hide the maximum of a site
    // that is never inside.
    out.sampled_maximum = -std::numeric_limits<double>::infinity();
    for (const auto& sample : samples) {
        out.sampled_maximum = std::max(out.sampled_maximum, sample.second);
    }
    for (std::size_t k = 1; k + 1 < samples.size(); ++k) {
        const double c = samples[k].second;
        // Ties count as maxima: clearances 1, 3, 3, 2 at epochs 0 to 3 give the brackets {0, 1, 2}
        // and {1, 2, 3}. The first and last samples are never centres, so a strictly rising series
        // yields no bracket although its maximum is still reported.
        if (!(c < samples[k - 1].second) && !(c < samples[k + 1].second)) {
            out.local_maximum_brackets.push_back({samples[k - 1].first, samples[k].first, samples[k + 1].first});
        }
    }
    return out;
}

}  // namespace ulvex::native
