// The events of every search over DE421, 1900-2050, bit for bit (each double as
// its 64 bits in hexadecimal), found once as the searches run and once with every
// refinement running all its iterations: the two lists must be the same, and
// Mercury's stations and ingresses the same at the README's steps. Prints
// the number of events of each search, a FAILED line for each event that differs
// and "all checks passed" at the end when none does. Run by
// tests/test_refinement_settling_native.py.
//
// Usage: refinement_settling_check <de421.bsp> <nutation rows file>
// The rows file holds "ls_count pl_count ls_j0 pl_j0" and then one row per line,
// "sin cos m1 ... m14", longitude rows first.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "eclipse/eclipse_search.hpp"
#include "evaluators/chebyshev_evaluator.hpp"
#include "evaluators/composite_evaluators.hpp"
#include "evaluators/kernel_handle.hpp"
#include "search/bracketed_root.hpp"
#include "search/longitude_events.hpp"
#include "search/occultations.hpp"
#include "time/nutation.hpp"
#include "visibility/heliacal.hpp"
#include "visibility/site_evaluators.hpp"
#include "visibility/topocentric.hpp"

#include "check_support.hpp"

using namespace ulvex::native;

namespace {

constexpr double kStart = 2415020.5;  // 1900-01-01
constexpr double kEnd = 2469807.5;    // 2050-01-01

// Copies the bytes, which is the defined way to read a double's representation. Comparing these
// keeps -0.0 apart from 0.0, which == would not.
std::uint64_t bits_of(double x) {
    std::uint64_t u = 0;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// Where print_event stores its lines. main points it at one list before each run of the searches;
// it is null until then, so no event may be printed earlier.
std::vector<std::string>* g_lines = nullptr;

// Builds one line, "<search> <index> <hex> ...". Each value adds 17 characters, so the longest
// event here, with five values, needs 85 beyond its name and index, well within text. An event
// with many more values would need a larger buffer, since used must stay below its size.
void print_event(const char* search, std::size_t index, std::initializer_list<double> values) {
    char text[512];
    int used = std::snprintf(text, sizeof text, "%s %zu", search, index);
    for (const double v : values) {
        used += std::snprintf(text + used, sizeof text - used, " %016" PRIx64, bits_of(v));
    }
    g_lines->push_back(text);
}

void print_times(const char* search, const std::vector<double>& times) {
    for (std::size_t i = 0; i < times.size(); ++i) {
        print_event(search, i, {times[i]});
    }
}

// Does not test the stream after each row. A failed read leaves the stream failed, so the single
// test in register_rows after both lists covers every row.
std::vector<NutationTerm> read_terms(std::ifstream& in, std::size_t count) {
    std::vector<NutationTerm> terms(count);
    for (NutationTerm& term : terms) {
        in >> term.sin_amplitude >> term.cos_amplitude;
        for (std::int32_t& m : term.multipliers) {
            in >> m;
        }
    }
    return terms;
}

bool register_rows(const char* path) {
    std::ifstream in(path);
    std::size_t ls_count = 0, pl_count = 0;
    std::uint64_t ls_j0 = 0, pl_j0 = 0;
    in >> ls_count >> pl_count >> ls_j0 >> pl_j0;
    // The two lists are read in separate statements because the file holds the longitude rows
    // first; as arguments of one call they could be read in either order. If the file cannot be
    // opened both counts stay 0, the lists are empty, and the test below returns false.
    std::vector<NutationTerm> longitude = read_terms(in, ls_count);
    std::vector<NutationTerm> obliquity = read_terms(in, pl_count);
    if (!in) {
        return false;
    }
    register_nutation_series(
        std::make_shared<const NutationSeries>(std::move(longitude), std::move(obliquity), ls_j0, pl_j0));
    return true;
}

// Holds the open kernel and an index from (center, target) to a segment summary, and builds
// evaluators from them on request.
class De421 {
public:
    explicit De421(const char* path) : handle_(open_spk_kernel(path, 32)) {
        for (const DafSegmentSummary& s : handle_->catalog().summaries) {
            // try_emplace keeps the first summary of a pair, so a later segment with the same
            // center and target is ignored.
            keys_.try_emplace({s.center, s.target}, s);
        }
    }
    // A pair that the kernel does not hold makes at() throw std::out_of_range, which nothing here
    // catches, so the program ends there.
    EvaluatorPtr segment(int center, int target) const {
        const DafSegmentSummary& s = keys_.at({center, target});
        return handle_->load_cached_segment(s.start_i, s.end_i, s.data_type);
    }
    // Adds two segments to get a body relative to center 0: barycentric(3, 399) is the segment
    // from 0 to 3 plus the one from 3 to 399.
    EvaluatorPtr barycentric(int body_barycentre, int body) const {
        return std::make_shared<SumEvaluator>(segment(0, body_barycentre), segment(body_barycentre, body));
    }

private:
    std::shared_ptr<NativeSpkKernelHandle> handle_;
    std::map<std::pair<int, int>, DafSegmentSummary> keys_;
};

// Declared ahead so that main can stand before the long definition; both belong to the same
// unnamed namespace.
void run_every_search(const De421& de421);

}  // namespace

int main(int argc, char** argv) {
    // The argument count is tested first, so argv[2] is read only when it exists. A rows file that
    // cannot be read ends in the same usage message and status 2.
    if (argc != 3 || !register_rows(argv[2])) {
        std::fprintf(stderr, "usage: refinement_settling_check <de421.bsp> <nutation rows>\n");
        return 2;
    }
    const De421 de421(argv[1]);
    std::vector<std::string> settled, full;
    g_lines = &settled;
    run_every_search(de421);
    // The switch is set outside the searches and reaches them without being passed in, so the
    // order matters: first run, switch off, change the list, second run, switch back on. Changing
    // the list late would put events of both runs into settled.
    set_search_refinement_stops_when_settled(false);
    g_lines = &full;
    run_every_search(de421);
    set_search_refinement_stops_when_settled(true);

    std::map<std::string, int> counts;
    for (const std::string& line : settled) {
        // The search name is whatever stands before the first space, so names given to print_event
        // must not contain one. The counts come from the settled run and print in alphabetical
        // order, as the map sorts them.
        ++counts[line.substr(0, line.find(' '))];
    }
    for (const auto& [search, count] : counts) {
        std::printf("%s %d\n", search.c_str(), count);
    }
    check(settled.size() == full.size(), "both runs find as many events");
    // Compares by position over the length both lists share; the size check above covers a
    // surplus. One event missing in the middle shifts those after it, so it can produce many
    // FAILED lines.
    for (std::size_t i = 0; i < settled.size() && i < full.size(); ++i) {
        if (settled[i] != full[i]) {
            std::printf("FAILED: %s against %s\n", settled[i].c_str(), full[i].c_str());
            // Counted directly instead of through check, because the line above prints both
            // versions of the event.
            ++failures;
        }
    }
    if (failures == 0) {
        std::printf("all checks passed\n");
    }
    return failures == 0 ? 0 : 1;
}

namespace {

void run_every_search(const De421& de421) {
    const EvaluatorPtr earth = de421.barycentric(3, 399);
    auto geocentric = [&](EvaluatorPtr body) { return std::make_shared<RelativeEvaluator>(body, earth); };
    const EvaluatorPtr sun = geocentric(de421.segment(0, 10));
    // Both segments start at 3, so their difference is already the Moon relative to the Earth, and
    // the motion of 3 itself never enters the sum. geocentric would add and subtract it, at a cost
    // in rounding.
    const EvaluatorPtr moon = std::make_shared<RelativeEvaluator>(de421.segment(3, 301), de421.segment(3, 399));
    const EvaluatorPtr mercury = geocentric(de421.barycentric(1, 199));
    const EvaluatorPtr venus = geocentric(de421.barycentric(2, 299));
    const EvaluatorPtr mars = geocentric(de421.segment(0, 4));
    const EvaluatorPtr jupiter = geocentric(de421.segment(0, 5));
    // A constant zero vector: one coefficient for each of three components, all 0. It serves as
    // the origin argument because the bodies passed with it are already relative to the Earth.
    const ChebyshevEvaluator origin(-1e12, 2e12, 1, 3, 1, {0.0, 0.0, 0.0});

    // Steps and checks up to the conjunctions run in both passes, so the comparison at other steps
    // below is also made with the refinements running in full.
    const std::vector<double> stations = find_stations(*mercury, origin, kStart, kEnd, 1.0);
    const std::vector<double> ingresses = find_ingresses(*mercury, origin, kStart, kEnd, 1.0);
    print_times("stations", stations);
    print_times("ingresses", ingresses);
    // The steps the README gives for Mercury bracket the same roots, so the
    // refinements end on the same doubles from other brackets.
    check(find_stations(*mercury, origin, kStart, kEnd, 8.0) == stations, "Mercury's stations at an 8-day step");
    check(find_ingresses(*mercury, origin, kStart, kEnd, 2.0) == ingresses, "Mercury's ingresses at a 2-day step");
    print_times("aspects", find_aspects(*mars, *sun, origin, 90.0, kStart, kEnd, 1.0));
    print_times("conjunctions", find_conjunctions(*venus, *jupiter, origin, kStart, kEnd, 1.0));
    // The true longitude of date costs a nutation series per sample: one decade.
    print_times("aspects_to_longitude", find_aspects_to_longitude(*sun, origin, 0.0, 90.0, 2447892.5, 2451544.5, 1.0));

    const std::vector<OccultationEvent> occultations =
        find_occultations(*moon, 1737.4, *venus, 6051.8, origin, kStart, kEnd, 1.0);
    for (std::size_t i = 0; i < occultations.size(); ++i) {
        const OccultationEvent& e = occultations[i];
        // The flag is stored as 1.0 or 0.0 so that a change from total to partial shows in the
        // bits like any other value.
        print_event("occultations", i, {e.t_mid, e.separation_min, e.t_start, e.t_end, e.is_total ? 1.0 : 0.0});
    }
    // Solar and lunar searches return the same Event type, so one printer serves both.
    const auto print_eclipses = [](const char* search, const std::vector<Event>& events) {
        for (std::size_t i = 0; i < events.size(); ++i) {
            print_event(search, i, {events[i].t_mid, events[i].value, events[i].t_start, events[i].t_end});
        }
    };
    print_eclipses("solar_eclipses", find_solar_eclipses(sun.get(), moon.get(), kStart, kEnd, 696000.0, 1737.4, 1.0));
    print_eclipses("lunar_eclipses",
                   find_lunar_eclipses(sun.get(), moon.get(), kStart, kEnd, 696000.0, 1737.4, 6378.137, 1.0));

    // Twilight and rising crossings on one day of each year, at two sites.
    const std::pair<double, double> sites[] = {{30.0444, 31.2357}, {-33.8688, 151.2093}};
    // Runs on through all four loops, so each of the 150 * 2 * 2 * 2 = 1200 lines has an index of
    // its own.
    std::size_t crossing = 0;
    for (int year = 0; year < 150; ++year) {
        // Steps by 365.62 days. The extra 0.37 moves the start to another time of day each year
        // and, by year 149, about 55 days further through the seasons, so the crossings are not
        // all found under the same conditions.
        const double midnight = kStart + 365.25 * year + 0.37 * year;
        for (const auto& [lat, lon] : sites) {
            for (const bool morning : {true, false}) {
                for (const double altitude : {-0.8333, -12.0}) {
                    // Subtracting lon / 360 shifts the start to local time: east longitudes begin
                    // earlier, by 0.087 day at 31.2357 and 0.42 day at 151.2093.
                    const std::optional<double> t =
                        find_sun_at_alt(*sun, midnight - lon / 360.0, lat, lon, altitude, morning, 60.0, earth.get());
                    // A missing crossing is recorded as -1.0, which no date in this span can
                    // equal, so a crossing found in only one run shows as a difference instead of
                    // shifting the lines after it.
                    print_event("sun_altitude", crossing++, {t ? *t : -1.0});
                }
            }
        }
    }

    // Sirius from Cairo, every decade.
    const FixedStarEvaluator sirius(101.28715533, -16.71611586, -546.01, -1223.07, 379.21, -5.50);
    // Fifteen starts 3652.5 days apart, the last at 2466155.5, ten years before kEnd.
    for (int decade = 0; decade < 15; ++decade) {
        const double jd_start = kStart + 3652.5 * decade;
        const HeliacalEvent rising = search_heliacal_rising(sirius, *sun, jd_start, 30.0444, 31.2357, 10.5, 365, 60.0,
                                                            earth.get(), 0.0, nullptr);
        // Recorded even when nothing is found, with is_found as the last value, so the printed
        // count is 15 for each heliacal search and does not tell how many events were found.
        print_event("heliacal_rising", decade, {rising.jd_ut, rising.star_altitude, rising.is_found ? 1.0 : 0.0});
        const HeliacalEvent setting = search_heliacal_setting(sirius, *sun, jd_start, 30.0444, 31.2357, 10.5, 365, 60.0,
                                                              earth.get(), 15.0, 0.5, 0.0, nullptr);
        print_event("heliacal_setting", decade, {setting.jd_ut, setting.star_altitude, setting.is_found ? 1.0 : 0.0});
    }
}

}  // namespace
