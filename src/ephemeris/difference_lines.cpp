/*
 * Turns the raw words of a type 1 or 21 segment into a table that gives position and velocity at
 * an epoch. The parser sizes the segment from its trailing counts and splits off records and final
 * epochs, the table's constructor checks the numbers in them, and state picks one record and runs
 * the recurrence on it. state repeats none of those checks: its casts, divisions and array indices
 * rest on what the constructor has established.
 */
#include "ephemeris/difference_lines.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "ephemeris/segment_words.hpp"

namespace ulvex::native {
namespace {

// The sum is 1 (TL) + D step sizes + 6 reference words + 3 D differences + 1 (KQMAX1) + 3 orders;
// D = 15 gives 71 words.
std::size_t record_words_of(std::int32_t dimension) { return 4 * static_cast<std::size_t>(dimension) + 11; }

}  // namespace

DifferenceLinePayload parse_difference_line_payload(const std::vector<double>& words, std::int32_t data_type) {
    const std::size_t trailer = data_type == 21 ? 2 : 1;
    DifferenceLinePayload payload;
    payload.dimension = kType1DifferenceLineDimension;
    // The size test has to come first: it is what allows back() and, for type 21, the word before
    // it to be read.
    if (words.size() < trailer ||
        !whole_in(words.back(), 1.0, static_cast<double>(words.size()), payload.record_count) ||
        (data_type == 21 && !whole_in(words[words.size() - 2], 1.0, kMaxDifferenceLineDimension, payload.dimension))) {
        throw_payload_sizing(data_type);
    }
    // The counts are bounded by the segment's own length, so none of these
    // products can overflow.
    const auto n = static_cast<std::size_t>(payload.record_count);
    const std::size_t record_words = record_words_of(payload.dimension);
    // The exact match keeps the slices below inside words. For type 1 with N = 250: 17750 record
    // words + 250 epochs + 2 directory epochs + 1 count = 18003.
    if (n * record_words + n + n / 100 + trailer != words.size()) {
        throw_payload_length(data_type);
    }
    payload.records.assign(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(n * record_words));
    payload.final_epochs.assign(words.begin() + static_cast<std::ptrdiff_t>(n * record_words),
                                words.begin() + static_cast<std::ptrdiff_t>(n * record_words + n));
    return payload;
}

DifferenceLineTable::DifferenceLineTable(DifferenceLinePayload payload, const std::string& label)
    : dimension_(payload.dimension),
      record_words_(record_words_of(payload.dimension)),
      records_(std::move(payload.records)),
      final_epochs_(std::move(payload.final_epochs)) {
    for (std::size_t i = 0; i < final_epochs_.size(); ++i) {
        if (!std::isfinite(final_epochs_[i]) || (i > 0 && !(final_epochs_[i] > final_epochs_[i - 1]))) {
            throw std::invalid_argument(label + ": final epochs must be finite and strictly increasing");
        }
    }
    for (const double v : records_) {
        if (!std::isfinite(v)) {
            throw std::invalid_argument(label + ": records must be finite");
        }
    }
    const std::size_t d = static_cast<std::size_t>(dimension_);
    for (std::size_t r = 0; r < final_epochs_.size(); ++r) {
        const double* record = records_.data() + r * record_words_;
        std::int32_t kqmax1 = 0;
        std::int32_t kq = 0;
        bool valid = whole_in(record[4 * d + 7], 2.0, static_cast<double>(dimension_), kqmax1);
        for (std::size_t i = 0; valid && i < 3; ++i) {
            // state reads weights up to index KQ + 1, so this bound keeps it within the KQMAX1
            // weights it prepares.
            valid = whole_in(record[4 * d + 8 + i], 0.0, static_cast<double>(kqmax1 - 1), kq);
        }
        if (!valid) {
            throw std::invalid_argument(label +
                                        ": integration orders must be integers with 2 <= KQMAX1 <= dimension "
                                        "and 0 <= KQ <= KQMAX1 - 1");
        }
        // G(1) to G(KQMAX1 - 2) are the divisors in state; entries beyond them may be zero. With
        // KQMAX1 = 2 there are none and the loop is empty.
        for (std::int32_t j = 0; j < kqmax1 - 2; ++j) {
            if (record[1 + j] == 0.0) {
                throw std::invalid_argument(label + ": step sizes in use must be nonzero");
            }
        }
    }
}

void DifferenceLineTable::state(double et, double* out6) const {
    // Needs at least one record, which the parser's lower bound of 1 on the count provides.
    const auto last = final_epochs_.size() - 1;
    const auto found = static_cast<std::size_t>(std::lower_bound(final_epochs_.begin(), final_epochs_.end(), et) -
                                                final_epochs_.begin());
    const double* record = records_.data() + std::min(found, last) * record_words_;

    // NAIF's evaluation of a difference line (SPKE01, SPKE21), with its 1-based
    // indices kept so each step reads as the published recurrence.
    const std::size_t d = static_cast<std::size_t>(dimension_);
    const double tl = record[0];
    const double* g = record;  // g[j] is G(j)
    const double* reference = record + 1 + d;
    // j counts from 1 and the component i from 0; the D differences of one component lie together,
    // after TL, G and the reference state.
    const auto dt = [&](std::size_t j, std::size_t i) { return record[1 + d + 6 + i * d + (j - 1)]; };
    const auto kqmax1 = static_cast<std::size_t>(record[4 * d + 7]);
    std::array<std::size_t, 3> kq{};
    for (std::size_t i = 0; i < 3; ++i) {
        kq[i] = static_cast<std::size_t>(record[4 * d + 8 + i]);
    }

    constexpr std::size_t kSize = kMaxDifferenceLineDimension + 3;
    std::array<double, kSize> fc{};
    std::array<double, kSize> wc{};
    std::array<double, kSize> w{};
    const double delta = et - tl;
    double tp = delta;
    const std::size_t mq2 = kqmax1 - 2;
    // The numerator of fc lags one step size behind its divisor: fc[2] = delta / G(1), fc[3] =
    // (delta + G(1)) / G(2).
    for (std::size_t j = 1; j <= mq2; ++j) {
        fc[j + 1] = tp / g[j];
        wc[j] = delta / g[j];
        tp = delta + g[j];
    }
    for (std::size_t j = 1; j <= kqmax1; ++j) {
        w[j] = 1.0 / static_cast<double>(j);
    }
    // Repeated integration of the divided-difference basis, down to the
    // position's double integral (ks = 1).
    std::size_t ks = kqmax1 - 1;
    std::size_t jx = 0;
    while (ks >= 2) {
        ++jx;
        // j must ascend, because each weight uses the one below it as just rewritten in this pass.
        // jx + ks stays equal to KQMAX1, the highest index touched. For KQMAX1 = 3 the single pass
        // gives w[3] = delta / G(1) * (1/2 - 1/3).
        for (std::size_t j = 1; j <= jx; ++j) {
            w[j + ks] = fc[j + 1] * w[j + ks - 1] - wc[j] * w[j + ks];
        }
        --ks;
    }
    // With ks = 1 the first difference gets w[2] = 1/2, the weight of a constant acceleration. KQ
    // = 0 leaves the sum empty and the motion linear.
    for (std::size_t i = 0; i < 3; ++i) {
        double sum = 0.0;
        for (std::size_t j = kq[i]; j >= 1; --j) {
            sum += dt(j, i) * w[j + ks];
        }
        out6[i] = reference[2 * i] + delta * (reference[2 * i + 1] + delta * sum);
    }
    // One integration less for the velocity (ks = 0).
    for (std::size_t j = 1; j <= jx; ++j) {
        // Overwrites weights the position sums have just used, so it cannot move above them.
        w[j + ks] = fc[j + 1] * w[j + ks - 1] - wc[j] * w[j + ks];
    }
    --ks;
    for (std::size_t i = 0; i < 3; ++i) {
        double sum = 0.0;
        for (std::size_t j = kq[i]; j >= 1; --j) {
            sum += dt(j, i) * w[j + ks];
        }
        out6[i + 3] = reference[2 * i + 1] + delta * sum;
    }
}

}  // namespace ulvex::native
