// Sums and differences of in-memory Chebyshev series evaluated in one pass: a
// geocentric body is two barycentric chains of segments, and walking all their
// recurrences side by side keeps the processor busy where walking them one by
// one waits on each multiply-add in turn.
//
// Every value is bit for bit what the composites give when they evaluate their
// operands one by one: each row sees the scalar recurrence of
// ephemeris/chebyshev.hpp (leading zero coefficients, which pad the shorter
// series to the longest, leave it exactly as it starts), and the sums and
// differences are taken slot by slot in the composites' own order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "ephemeris/chebyshev_segment.hpp"
#include "evaluators/evaluator.hpp"

namespace ulvex::native {

class ChebyshevChain {
public:
    enum class Combination { Sum, Difference };

    // Most segments one chain walks together.
    static constexpr std::size_t kMaxSegments = 8;

    // The chain of one segment of a ChebyshevEvaluator; nothing for payloads
    // the one-pass walk does not reproduce bit for bit (fewer than three
    // components, or a single coefficient). Three components are walked in the
    // lane form their segment evaluates them in, more in the scalar form.
    static std::shared_ptr<const ChebyshevChain> of_segment(const ChebyshevSegment& segment);
    // first (op) second; nothing when either is missing, their segments differ
    // in component count, or the chain would walk more than kMaxSegments.
    static std::shared_ptr<const ChebyshevChain> combined(const std::shared_ptr<const ChebyshevChain>& first,
                                                          const std::shared_ptr<const ChebyshevChain>& second,
                                                          Combination op);

    // t: TDB Julian date, finite. A segment not covering t throws
    // std::invalid_argument "ChebyshevEvaluator epoch is outside payload
    // coverage", the first such segment in operand order.
    Vec3 position(double t) const;
    // The segments' component count of slots; the rest are 0.
    StateVector state(double t) const;

    // x and y of position, and x, y, vx, vy (slots 0, 1, 3 and 4 of state), at
    // count finite epochs, bit for bit: the plane of the longitude and its rate.
    // Several epochs are walked side by side (one per AVX2 lane, or two epochs as
    // one walk of twice the segments) where the processor offers AVX2. A segment
    // not covering an epoch throws as above; out is then partly written.
    void planar_positions(const double* t, std::size_t count, double (*out)[2]) const;
    void planar_states(const double* t, std::size_t count, double (*out)[4]) const;
    // x, y, vx, vy at one epoch (planar_states of one epoch), walking those four
    // rows alone where the processor offers AVX2.
    void planar_state(double t, double* out) const;

private:
    // Postfix program: a segment's values, or the combination of the top two.
    struct Step {
        bool is_segment;
        std::size_t segment;
        Combination op;
    };

    // The program as three-address operations on slots: slots 0 .. S - 1 hold
    // the segments' values, the rest the intermediate results, so that no
    // value is copied on its way through.
    struct Operation {
        std::uint8_t target;
        std::uint8_t first;
        std::uint8_t second;
        Combination op;
    };
    struct Compiled {
        std::vector<Operation> operations;
        std::size_t result = 0;  // the slot holding the chain's value
    };
    // Intermediate results go to slots from first_free_slot on.
    static Compiled compile(const std::vector<Step>& program, std::size_t first_free_slot);

public:
    // A chain's segments split once: those walked, and those of +0.0 coefficients,
    // only checked for coverage (their values are +0.0 in every row, and a sum or
    // difference with +0.0 comes out as it would had they been walked).
    struct SegmentSplit {
        std::uint8_t walked[kMaxSegments] = {};
        std::uint8_t zero[kMaxSegments] = {};
        std::size_t walked_count = 0;
        std::size_t zero_count = 0;
    };
    static SegmentSplit split_of(const std::vector<const ChebyshevSegment*>& segments);

    // Value slots of one chain: its segments and its intermediate results.
    static constexpr std::size_t kMaxSlots = 2 * kMaxSegments;
    // Of a pair: the segments and both programs' intermediate results.
    static constexpr std::size_t kPairSlots = 3 * kMaxSegments;

private:
public:
    // Two chains evaluated at one epoch in one walk, a segment they share (the
    // Earth's, in a geocentric Sun and Moon) walked once: the positions are bit
    // for bit the two chains' own.
    class Pair {
    public:
        // Nothing when either chain is missing, their segments differ in
        // component count, or they walk more than kMaxSegments distinct segments.
        static std::shared_ptr<const Pair> of(const std::shared_ptr<const ChebyshevChain>& first,
                                              const std::shared_ptr<const ChebyshevChain>& second);
        // first's and second's positions at t (finite); a segment not covering
        // t throws as position does, the first such segment in first's then
        // second's operand order.
        std::pair<Vec3, Vec3> positions(double t) const;
        // positions at t[0] and t[1] (finite) in one walk, each epoch's segments
        // walked beside the other's: out[e] holds both at t[e], bit for bit.
        // False, with nothing done, where the two epochs' segments together would
        // exceed kMaxSegments; a segment not covering either epoch throws as
        // positions does.
        bool positions_at_two(const double* t, std::pair<Vec3, Vec3>* out) const;
        // x and y of both at count finite epochs, bit for bit, several epochs
        // side by side as ChebyshevChain::planar_positions walks them.
        void planar_positions(const double* t, std::size_t count, double (*first)[2], double (*second)[2]) const;

    private:
        std::vector<const ChebyshevSegment*> segments_;
        SegmentSplit split_;
        Compiled first_;
        Compiled second_;
        std::size_t rows_ = 0;
    };

private:
    // The segment split and the compiled program, once the chain is built.
    void compile_program();

    std::vector<const ChebyshevSegment*> segments_;
    std::vector<Step> program_;
    SegmentSplit split_;
    Compiled compiled_;
    std::size_t rows_ = 0;  // components of every segment, 3 to 6
};

}  // namespace ulvex::native
