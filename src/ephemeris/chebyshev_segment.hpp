// A validated Chebyshev series of equal records, the data of SPK types 2 and 3
// and of in-memory payloads: record_count records of intlen seconds from init
// (TDB seconds past J2000), each holding component_count components of
// coefficient_count coefficients in the given order (ephemeris/chebyshev.hpp).
//
// The segment locates the record of an epoch and evaluates it; it is immutable,
// so any number of threads may use one segment at once.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ephemeris/chebyshev.hpp"
#include "ephemeris/daf_reader.hpp"
#include "time/time_constants.hpp"

namespace ulvex::native {

class ChebyshevSegment {
public:
    // Runs validate_chebyshev_payload with `label` (std::invalid_argument).
    ChebyshevSegment(double init, double intlen, std::uint64_t record_count, std::uint64_t component_count,
                     std::uint64_t coefficient_count, std::vector<double> coefficients, CoefficientOrder order,
                     const std::string& label);
    // The payload's counts taken as unsigned 64-bit values, then as above.
    ChebyshevSegment(ChebyshevPayload payload, CoefficientOrder order, const std::string& label);

    struct RecordLocation {
        std::uint64_t index;  // record number from 0
        double offset_s;      // seconds from the record's start
    };

    // The record holding the TDB Julian date jd + jd2, with jd2 kept apart from
    // jd so that a fractional day in jd2 keeps its precision (NAIF's two-part
    // epoch): the end of the last record belongs to the last record. Throws
    // std::invalid_argument "SPK evaluator record index is outside descriptor
    // payload" when the epoch lies outside the records (or is NaN).
    RecordLocation locate_record(double jd, double jd2) const;

    // The record holding the TDB Julian date jd, or nothing when jd lies outside
    // [init, init + record_count * intlen] (both ends inclusive, the end
    // belonging to the last record).
    std::optional<RecordLocation> locate_epoch(double jd) const;

    // Values of components 0 .. count - 1 of the located record. Three components
    // run together in AVX2 lanes when the processor offers them (the lane form of
    // ephemeris/chebyshev.hpp); other counts use the scalar form.
    void values(const RecordLocation& where, std::size_t count, double* out) const;
    // The same by the scalar form whatever the count, so that the first rows of
    // a record come out exactly as an evaluation of all its rows gives them.
    void values_scalar(const RecordLocation& where, std::size_t count, double* out) const;
    // Values and time derivatives in units per day of components 0 .. count - 1
    // (lane form for three components).
    void values_and_rates_per_day(const RecordLocation& where, std::size_t count, double* values,
                                  double* rates_per_day) const;

    // Whether locate_epoch(jd) finds a record, without locating it.
    bool covers_epoch(double jd) const;
    // Every coefficient is +0.0 (all bits clear): every record evaluates to +0.0
    // in every component, by either form.
    bool all_zero() const { return all_zero_; }

    // The records: the first begins init_seconds() TDB seconds past J2000, each
    // spans record_seconds().
    double init_seconds() const { return init_; }
    double record_seconds() const { return intlen_; }
    std::uint64_t record_count() const { return record_count_; }

    std::uint64_t component_count() const { return component_count_; }
    std::uint64_t coefficient_count() const { return coefficient_count_; }
    CoefficientOrder order() const { return order_; }

    // The located epoch's normalised time s (-1 at the record's start, +1 at its
    // end) and the located record's coefficients.
    double normalised_time(const RecordLocation& where) const;
    const double* record(const RecordLocation& where) const;

private:
    double init_;
    double intlen_;
    std::uint64_t record_count_;
    std::uint64_t component_count_;
    std::uint64_t coefficient_count_;
    std::vector<double> coefficients_;
    CoefficientOrder order_;
    bool all_zero_ = false;
};

// Inline: the searches locate a record in every segment of a chain per sample.
inline std::optional<ChebyshevSegment::RecordLocation> ChebyshevSegment::locate_epoch(double jd) const {
    const double d = (jd - kJ2000JulianDate) * kSecondsPerDay - init_;
    const double span = static_cast<double>(record_count_) * intlen_;
    if (!(d >= 0.0 && d <= span)) {
        return std::nullopt;
    }
    const double g = std::floor(d / intlen_);
    // The coverage end belongs to the last record; rounding of d / intlen just
    // below it never lands past it.
    const std::uint64_t index =
        g >= static_cast<double>(record_count_) ? record_count_ - 1 : static_cast<std::uint64_t>(g);
    return RecordLocation{index, d - static_cast<double>(index) * intlen_};
}

inline bool ChebyshevSegment::covers_epoch(double jd) const {
    const double d = (jd - kJ2000JulianDate) * kSecondsPerDay - init_;
    return d >= 0.0 && d <= static_cast<double>(record_count_) * intlen_;
}

inline double ChebyshevSegment::normalised_time(const RecordLocation& where) const {
    return where.offset_s / intlen_ * 2.0 - 1.0;
}

inline const double* ChebyshevSegment::record(const RecordLocation& where) const {
    return coefficients_.data() + where.index * component_count_ * coefficient_count_;
}

}  // namespace ulvex::native
