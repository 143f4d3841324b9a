// The evaluator interface: a source of body states at a Julian date, with a
// one-entry result cache guarded by the evaluator's own mutex.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>

#include "geometry/vec3.hpp"

namespace ulvex::native {

class ChebyshevChain;

// x, y, z, vx, vy, vz. Positions in the source's length unit (km for SPK
// sources); velocity slots in the source's own rate unit, 0 where unfilled.
struct StateVector {
    std::array<double, 6> v{};

    Vec3 position() const { return {v[0], v[1], v[2]}; }
    Vec3 velocity() const { return {v[3], v[4], v[5]}; }
    double& operator[](std::size_t i) { return v[i]; }
    double operator[](std::size_t i) const { return v[i]; }
};

class IEvaluator {
public:
    IEvaluator() = default;
    IEvaluator(const IEvaluator&) = delete;
    IEvaluator& operator=(const IEvaluator&) = delete;
    virtual ~IEvaluator() = default;

    // State at epoch t through the one-entry cache. Throws std::invalid_argument
    // "native evaluator epoch must be finite" for a non-finite t. The lock is held
    // only around the cache check and update, never while computing, so an
    // evaluator may appear several times in one composite without deadlock.
    StateVector evaluate(double t) const;

    // One cached evaluation per epoch, in order; aborts at the first failure.
    void evaluate_batch(const double* epochs, std::size_t count, StateVector* out) const;

    // The state at t, as evaluate gives it (the same values, the same errors),
    // for composites evaluating their operands and searches sampling their
    // evaluators. A segment walk costs less than the lock and copy of the cache,
    // so segments, and composites built only of segments, compute it straight
    // away, without cache or lock: a geocentric chain of segments is then one
    // pass. Every other evaluator answers through its cache.
    StateVector state_at(double t) const;

    // state_at(t).position(), bit for bit; segments and composites built only of
    // segments compute no velocity for it.
    Vec3 position_at(double t) const;
    bool computes_as_operand() const { return computes_as_operand_; }

    // The evaluator as a sum and difference of in-memory Chebyshev series that
    // one pass evaluates bit for bit as it does (evaluators/chebyshev_chain.hpp),
    // or nothing.
    virtual std::shared_ptr<const ChebyshevChain> chebyshev_chain() const { return nullptr; }

    // Whether every slot is +0.0 at every epoch of [a, b] (either order), with no
    // failure there: the Earth's centre as the observer of geocentric states. A
    // search may then leave the evaluator out, r - (+0.0) being r bit for bit.
    virtual bool at_origin_over(double a, double b) const {
        (void)a;
        (void)b;
        return false;
    }

protected:
    // The uncached computation at a finite epoch.
    virtual StateVector compute_state(double t) const = 0;

    // compute_state(t).position(), bit for bit; evaluators that can leave their
    // velocities out replace it.
    virtual Vec3 compute_position(double t) const { return compute_state(t).position(); }

    // Declares, during construction, that compute_state is a pure function of
    // the epoch cheaper than a cache lookup (see state_at).
    void compute_as_operand() { computes_as_operand_ = true; }

private:
    bool computes_as_operand_ = false;
    mutable std::mutex cache_mutex_;
    mutable bool cache_valid_ = false;
    mutable double last_epoch_ = std::numeric_limits<double>::quiet_NaN();
    mutable StateVector last_result_{};
};

using EvaluatorPtr = std::shared_ptr<const IEvaluator>;

}  // namespace ulvex::native
