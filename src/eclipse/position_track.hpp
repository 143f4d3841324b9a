// A body's position over a window of a few hours, interpolated from a handful of
// evaluations: the Chebyshev series through its values at the Chebyshev points
// of the window. An eclipse's refinements evaluate the Sun and the Moon a
// hundred times within hours of greatest eclipse, where both move smoothly (the
// Moon's position is an entire function of time on this scale; its terms of
// shortest period, a few days, are resolved many times over), so a series of
// low degree reproduces the evaluator to well under a metre, a few
// micro-arcseconds at the Moon.
//
// Epochs in the evaluator's scale (Julian dates); positions in its unit.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

#include <optional>

#include "evaluators/evaluator.hpp"
#include "geometry/vec3.hpp"
#include "search/search_fallback.hpp"

namespace ulvex::native {

template <std::size_t Nodes>
class PositionTrack {
    static_assert(Nodes >= 2, "a track needs two nodes at least");

public:
    // Fits the series to body's positions at the Nodes Chebyshev points of
    // [t_mid - half_width_days, t_mid + half_width_days]; evaluator errors
    // propagate.
    PositionTrack(const IEvaluator& body, double t_mid, double half_width_days)
        : mid_(t_mid), half_width_(half_width_days) {
        const Cosines& c = cosines();
        std::array<Vec3, Nodes> values{};
        for (std::size_t k = 0; k < Nodes; ++k) {
            values[k] = body.position_at(t_mid + half_width_days * c.term[1][k]);
        }
        for (std::size_t j = 0; j < Nodes; ++j) {
            Vec3 sum{0.0, 0.0, 0.0};
            for (std::size_t k = 0; k < Nodes; ++k) {
                sum = sum + values[k] * c.term[j][k];
            }
            coefficients_[j] = sum * ((j == 0 ? 1.0 : 2.0) / static_cast<double>(Nodes));
        }
    }

    bool covers(double t) const { return std::fabs(t - mid_) <= half_width_; }

    // The interpolated position at t (Clenshaw's recurrence); meant for t inside
    // the window, where covers(t) holds.
    Vec3 at(double t) const {
        const double s = (t - mid_) / half_width_;
        Vec3 b1{0.0, 0.0, 0.0};
        Vec3 b2{0.0, 0.0, 0.0};
        for (std::size_t j = Nodes - 1; j > 0; --j) {
            const Vec3 b0 = b1 * (2.0 * s) - b2 + coefficients_[j];
            b2 = b1;
            b1 = b0;
        }
        return b1 * s - b2 + coefficients_[0];
    }

private:
    // Node k lies at cos(node_angle(k)) in the normalised window.
    static double node_angle(std::size_t k) {
        return std::numbers::pi * (static_cast<double>(k) + 0.5) / static_cast<double>(Nodes);
    }

    // cos(j node_angle(k)), term[j][k]: the nodes (j = 1) and the weights of the
    // fit, the same for every window; computed once rather than per fit.
    struct Cosines {
        std::array<std::array<double, Nodes>, Nodes> term{};
    };
    static const Cosines& cosines() {
        static const Cosines table = [] {
            Cosines c;
            for (std::size_t j = 0; j < Nodes; ++j) {
                for (std::size_t k = 0; k < Nodes; ++k) {
                    c.term[j][k] = std::cos(static_cast<double>(j) * node_angle(k));
                }
            }
            return c;
        }();
        return table;
    }

    double mid_;
    double half_width_;
    std::array<Vec3, Nodes> coefficients_{};
};

// The Sun's and the Moon's positions near one eclipse: from series through five
// (Sun) and seven (Moon) evaluations spanning 0.35 day on either side of the
// season's estimated closest approach (its contacts and the 0.1 day that can
// separate greatest eclipse from the estimate); from the evaluators elsewhere.
// On DE421 the series stay within a metre of the evaluators, the Sun's apparent
// position being no finer.
class EclipseTracks {
public:
    EclipseTracks(const IEvaluator& sun, const IEvaluator& moon) : sun_(sun), moon_(moon) {}

    // Fits both series about `centre`. One that cannot be fitted (its window
    // reaching past an evaluator's coverage) leaves every evaluation to the
    // evaluators, failing where they fail.
    void fit_near(double centre) {
        sun_track_.reset();
        moon_track_.reset();
        value_or_fallback(
            [&] {
                sun_track_.emplace(sun_, centre, kHalfWidthDays);
                moon_track_.emplace(moon_, centre, kHalfWidthDays);
            },
            [&] {
                sun_track_.reset();
                moon_track_.reset();
            });
    }

    Vec3 sun_at(double t) const {
        return sun_track_ && sun_track_->covers(t) ? sun_track_->at(t) : sun_.evaluate(t).position();
    }
    Vec3 moon_at(double t) const {
        return moon_track_ && moon_track_->covers(t) ? moon_track_->at(t) : moon_.evaluate(t).position();
    }

private:
    static constexpr std::size_t kSunNodes = 5;
    static constexpr std::size_t kMoonNodes = 7;
    static constexpr double kHalfWidthDays = 0.35;
    const IEvaluator& sun_;
    const IEvaluator& moon_;
    std::optional<PositionTrack<kSunNodes>> sun_track_;
    std::optional<PositionTrack<kMoonNodes>> moon_track_;
};

}  // namespace ulvex::native
