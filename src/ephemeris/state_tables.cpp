/*
 * Handles segments that store a table of states, types 8, 9, 12 and 18. parse_state_table_payload
 * reads the counts at the end of the words and cuts out packets and epochs; the StateTable
 * constructor then enforces the limits that the evaluation relies on without checking again. For
 * each epoch, state() asks window_of for a run of neighbouring states and interpolates every
 * component over it, by Lagrange or Hermite as the type or subtype demands.
 */
#include "ephemeris/state_tables.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "ephemeris/hermite.hpp"
#include "ephemeris/segment_words.hpp"

namespace ulvex::native {
namespace {

// Lagrange value at x of the polynomial through (x_k, y_k), k < count.
double lagrange(const double* x_nodes, const double* y, std::size_t count, double x) {
    // Nodes must be distinct, or a denominator is zero. Through (0, 10) and (1, 20), x = 0.25
    // gives 7.5 + 5 = 12.5; a single node returns its own value.
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        double term = y[i];
        for (std::size_t j = 0; j < count; ++j) {
            if (j != i) {
                term *= (x - x_nodes[j]) / (x_nodes[i] - x_nodes[j]);
            }
        }
        sum += term;
    }
    return sum;
}

}  // namespace

StateTablePayload parse_state_table_payload(const std::vector<double>& words, std::int32_t data_type) {
    StateTablePayload p;
    p.data_type = data_type;
    const double size = static_cast<double>(words.size());
    // Words after the packets and epochs: first epoch, step, degree and count for types 8 and 12;
    // degree and count for type 9; subtype, window and count for type 18.
    const std::size_t trailer = (data_type == 8 || data_type == 12) ? 4 : (data_type == 9 ? 2 : 3);
    // The length test comes first so that back() is never called on an empty vector. A count of at
    // least 1 also keeps n - 1 below from wrapping.
    if (words.size() < trailer || !whole_in(words.back(), 1.0, size, p.state_count)) {
        throw_payload_sizing(data_type);
    }
    const double stored_window = words[words.size() - 2];
    std::int32_t window = 0;
    switch (data_type) {
        case 8:
        case 9:
            // The polynomial degree: one less than the window.
            if (!whole_in(stored_window, 0.0, size, window))
                throw_payload_sizing(data_type);
            p.window = window + 1;
            p.method = StateInterpolation::Lagrange;
            break;
        case 12:
            if (!whole_in(stored_window, 0.0, size, window))
                throw_payload_sizing(data_type);
            p.window = window + 1;
            p.method = StateInterpolation::Hermite;
            break;
        default: {
            std::int32_t subtype = 0;
            // Type 18 stores the window itself, not a degree. Subtype 0 has packets of 12 words,
            // subtype 1 packets of 6.
            if (!whole_in(stored_window, 1.0, size, p.window) ||
                !whole_in(words[words.size() - 3], 0.0, 1.0, subtype)) {
                throw_payload_sizing(data_type);
            }
            p.method = subtype == 0 ? StateInterpolation::HermiteTwoLevel : StateInterpolation::Lagrange;
            p.packet_size = subtype == 0 ? 12 : 6;
        }
    }
    p.equal_steps = data_type == 8 || data_type == 12;
    // Bounded by the segment's length, so no product below overflows.
    const auto n = static_cast<std::size_t>(p.state_count);
    const std::size_t packet_words = n * static_cast<std::size_t>(p.packet_size);
    // Unequal steps store n epochs plus a directory of one word per 100 epochs, none for a final
    // full hundred: n = 100 adds 0, n = 101 adds 1.
    const std::size_t epoch_words = p.equal_steps ? 0 : n + (n - 1) / 100;
    // The length must match exactly. Type 18, subtype 1 with 201 states needs 1206 + 201 + 2 + 3 =
    // 1412 words.
    if (packet_words + epoch_words + trailer != words.size()) {
        throw_payload_length(data_type);
    }
    const auto packets_end = words.begin() + static_cast<std::ptrdiff_t>(packet_words);
    p.packets.assign(words.begin(), packets_end);
    if (p.equal_steps) {
        p.first_epoch = words[words.size() - 4];
        p.step = words[words.size() - 3];
    } else {
        // Copies the n epochs and leaves the directory behind; window_of searches the epochs
        // directly.
        p.epochs.assign(packets_end, packets_end + static_cast<std::ptrdiff_t>(n));
    }
    return p;
}

StateTable::StateTable(StateTablePayload payload, const std::string& label) : table_(std::move(payload)) {
    // Two later steps depend on this: window <= state_count keeps the upper bound n - w in
    // window_of from going negative, and the cap of kMaxStateWindow keeps state() inside its fixed
    // arrays.
    if (table_.window < 1 || table_.window > std::min(table_.state_count, kMaxStateWindow)) {
        throw std::invalid_argument(label + ": window must be in [1, min(state_count, 32)]");
    }
    if (table_.equal_steps) {
        if (!(std::isfinite(table_.first_epoch) && std::isfinite(table_.step) && table_.step > 0.0 &&
              std::isfinite(table_.first_epoch + table_.step * table_.state_count))) {
            throw std::invalid_argument(label + ": first epoch and step must be finite with step > 0");
        }
    } else {
        for (std::size_t i = 0; i < table_.epochs.size(); ++i) {
            // The binary search needs sorted epochs, and the interpolation divides by their
            // differences, so equal neighbours are refused as well.
            if (!std::isfinite(table_.epochs[i]) || (i > 0 && !(table_.epochs[i] > table_.epochs[i - 1]))) {
                throw std::invalid_argument(label + ": epochs must be finite and strictly increasing");
            }
        }
    }
    for (const double v : table_.packets) {
        if (!std::isfinite(v)) {
            throw std::invalid_argument(label + ": states must be finite");
        }
    }
}

double StateTable::epoch(std::size_t i) const {
    // Multiplies from the first epoch instead of adding steps up, so rounding does not accumulate
    // along the table.
    return table_.equal_steps ? table_.first_epoch + static_cast<double>(i) * table_.step : table_.epochs[i];
}

StateTable::Window StateTable::window_of(double et) const {
    const auto n = static_cast<std::int64_t>(table_.state_count);
    const auto w = static_cast<std::int64_t>(table_.window);
    std::int64_t first = 0;
    if (table_.equal_steps) {
        // The state nearest et (odd windows) or the last one not after it (even
        // windows) sits in the middle of the window.
        const double x = std::clamp((et - table_.first_epoch) / table_.step, -1.0, static_cast<double>(n));
        const auto near = static_cast<std::int64_t>(w % 2 == 1 ? std::round(x) : std::floor(x));
        // For x = 4.6, a window of 3 rounds to 5 and takes states 4 to 6; a window of 4 floors to
        // 4 and takes 3 to 6.
        first = near - (w - 1) / 2;
    } else {
        // lo is the first epoch not before et, or n when all are earlier. An even window of 4 with
        // lo = 5 takes states 3 to 6, two on each side.
        const auto lo = static_cast<std::int64_t>(std::lower_bound(table_.epochs.begin(), table_.epochs.end(), et) -
                                                  table_.epochs.begin());
        first = lo - w / 2;
        if (table_.data_type == 18) {
            // Type 18 keeps the window centred on et and cuts it at the table's
            // ends instead of shifting it inwards.
            const std::int64_t last = std::min(first + w, n);
            first = std::max<std::int64_t>(first, 0);
            // Reached only with a window of 1 and et after the last epoch, where first and last
            // both equal n; the last state is then used alone.
            if (first >= last) {
                first = std::clamp<std::int64_t>(first, 0, n - 1);
                return {static_cast<std::size_t>(first), 1};
            }
            return {static_cast<std::size_t>(first), static_cast<std::size_t>(last - first)};
        }
        if (w % 2 == 1) {
            // Odd windows centre on the nearest epoch (the earlier one of a tie).
            const std::int64_t nearest = lo == 0   ? 0
                                         : lo == n ? n - 1
                                                   : (table_.epochs[static_cast<std::size_t>(lo)] - et <
                                                              et - table_.epochs[static_cast<std::size_t>(lo - 1)]
                                                          ? lo
                                                          : lo - 1);
            first = nearest - w / 2;
        }
    }
    // Near an end the window slides inwards at full size: n = 10, w = 4 and first = 8 give states
    // 6 to 9.
    return {static_cast<std::size_t>(std::clamp<std::int64_t>(first, 0, n - w)), static_cast<std::size_t>(w)};
}

void StateTable::state(double et, double* out6) const {
    // Named variables, not a structured binding: clang before 16 cannot capture those in a lambda.
    const Window window = window_of(et);
    const std::size_t start = window.start;
    const std::size_t w = window.count;
    const auto stride = static_cast<std::size_t>(table_.packet_size);
    // Equal steps interpolate in units of the step from the window's first
    // state, as NAIF's equally spaced interpolators do; otherwise in seconds.
    const double origin = table_.equal_steps ? epoch(start) : 0.0;
    const double unit = table_.equal_steps ? table_.step : 1.0;
    const double x = (et - origin) / unit;

    std::array<double, 2 * kMaxStateWindow> z{};
    std::array<double, 2 * kMaxStateWindow> q{};
    std::array<double, kMaxStateWindow> f{};
    std::array<double, kMaxStateWindow> df{};
    for (std::size_t j = 0; j < w; ++j) {
        const double node = table_.equal_steps ? static_cast<double>(j) : epoch(start + j);
        // Each node is entered twice, once for the value and once for the derivative that Hermite
        // interpolation matches there; Lagrange takes every second entry.
        z[2 * j] = z[2 * j + 1] = node;
    }
    const auto column = [&](std::size_t k, double* out, double scale) {
        for (std::size_t j = 0; j < w; ++j) {
            out[j] = table_.packets[(start + j) * stride + k] * scale;
        }
    };
    if (table_.method == StateInterpolation::Lagrange) {
        std::array<double, kMaxStateWindow> nodes{};
        for (std::size_t j = 0; j < w; ++j) {
            nodes[j] = z[2 * j];
        }
        // Velocities are interpolated as three more columns, not derived from the position
        // polynomial.
        for (std::size_t k = 0; k < 6; ++k) {
            column(k, f.data(), 1.0);
            out6[k] = lagrange(nodes.data(), f.data(), w, x);
        }
        return;
    }
    for (std::size_t k = 0; k < 3; ++k) {
        double value = 0.0;
        double rate = 0.0;
        column(k, f.data(), 1.0);
        // Derivatives must be per unit of x. With a step of 60 s, a stored velocity of 2 enters as
        // 120 per step, and the division by unit below brings the result back to per second.
        column(k + 3, df.data(), unit);
        hermite_window(z.data(), f.data(), df.data(), w, x, q.data(), value, rate);
        out6[k] = value;
        out6[k + 3] = rate / unit;
        // Packets of 12 hold position, its derivative, velocity and its derivative, three words
        // each, so k = 1 uses columns 1, 4, 7 and 10. The velocity interpolated from the second
        // pair replaces the slope of the position polynomial.
        if (table_.method == StateInterpolation::HermiteTwoLevel) {
            column(k + 6, f.data(), 1.0);
            column(k + 9, df.data(), unit);
            hermite_window(z.data(), f.data(), df.data(), w, x, q.data(), value, rate);
            out6[k + 3] = value;
        }
    }
}

}  // namespace ulvex::native
