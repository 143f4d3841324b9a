/*
 * Turns the words of a type 5 segment into states and epochs, checks them once, then evaluates the
 * orbit at a requested time. The parser sizes both arrays from the trailing count, the constructor
 * establishes what propagate_two_body takes for granted, and state() relies on both without
 * testing again.
 */
#include "ephemeris/two_body_states.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "ephemeris/segment_words.hpp"
#include "ephemeris/two_body.hpp"
#include "geometry/angles.hpp"

namespace ulvex::native {

TwoBodyStatePayload parse_two_body_payload(const std::vector<double>& words) {
    constexpr std::int32_t kType = 5;
    TwoBodyStatePayload p;
    if (words.size() < 2 || !whole_in(words.back(), 1.0, static_cast<double>(words.size()), p.state_count)) {
        throw_payload_sizing(kType);
    }
    // Bounded by the segment's length, so no product below overflows.
    const auto n = static_cast<std::size_t>(p.state_count);
    // For 101 states: 707 words of states and epochs, 1 directory epoch and 2 trailer words make
    // 710.
    if (7 * n + (n - 1) / 100 + 2 != words.size()) {
        throw_payload_length(kType);
    }
    p.gm = words[words.size() - 2];
    p.states.assign(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(6 * n));
    p.epochs.assign(words.begin() + static_cast<std::ptrdiff_t>(6 * n),
                    words.begin() + static_cast<std::ptrdiff_t>(7 * n));
    return p;
}

TwoBodyStateTable::TwoBodyStateTable(TwoBodyStatePayload payload, const std::string& label)
    : table_(std::move(payload)) {
    if (!(std::isfinite(table_.gm) && table_.gm > 0.0)) {
        throw std::invalid_argument(label + ": GM must be finite and positive");
    }
    for (std::size_t i = 0; i < table_.epochs.size(); ++i) {
        // Strict increase keeps the bisection in state() valid and the interval it divides by
        // above zero.
        if (!std::isfinite(table_.epochs[i]) || (i > 0 && !(table_.epochs[i] > table_.epochs[i - 1]))) {
            throw std::invalid_argument(label + ": epochs must be finite and strictly increasing");
        }
    }
    for (std::size_t i = 0; i < table_.epochs.size(); ++i) {
        const double* s = table_.states.data() + 6 * i;
        const bool finite = std::all_of(s, s + 6, [](double v) { return std::isfinite(v); });
        // propagate_two_body divides by the distance from the centre.
        if (!finite || (s[0] == 0.0 && s[1] == 0.0 && s[2] == 0.0)) {
            throw std::invalid_argument(label + ": states must be finite with nonzero positions");
        }
    }
}

void TwoBodyStateTable::state(double et, double* out6) const {
    const std::vector<double>& t = table_.epochs;
    const double* states = table_.states.data();
    // Negated so that a NaN et ends here too, not in the search below.
    if (!(et > t.front())) {
        propagate_two_body(table_.gm, states, et - t.front(), out6);
        return;
    }
    // Also takes every later et of a one-state table, so state i + 1 exists below.
    if (!(et < t.back())) {
        propagate_two_body(table_.gm, states + 6 * (t.size() - 1), et - t.back(), out6);
        return;
    }
    // t[i] <= et < t[i + 1].
    const auto i = static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), et) - t.begin()) - 1;
    double first[6];
    double second[6];
    propagate_two_body(table_.gm, states + 6 * i, et - t[i], first);
    propagate_two_body(table_.gm, states + 6 * (i + 1), et - t[i + 1], second);
    const double rate = kPi / (t[i + 1] - t[i]);
    const double arg = (et - t[i]) * rate;
    // Falls from 1 at t[i] to 0 at t[i + 1]; halfway arg is pi/2, w is 0.5 and dw is -rate / 2.
    const double w = 0.5 + 0.5 * std::cos(arg);
    const double dw = -0.5 * std::sin(arg) * rate;
    for (int k = 0; k < 3; ++k) {
        out6[k] = w * first[k] + (1.0 - w) * second[k];
        // Product rule: 1 - w changes at -dw, hence the position difference, without which this
        // would not be the derivative of the blended position.
        out6[k + 3] = w * first[k + 3] + (1.0 - w) * second[k + 3] + dw * (first[k] - second[k]);
    }
}

}  // namespace ulvex::native
