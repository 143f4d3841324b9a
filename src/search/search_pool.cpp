/*
 * Queues searches as tagged tasks, dispatches each to the finder for its kind and flattens the
 * finders' different outputs into one record type. The add methods only move evaluator handles
 * into the queue; nothing is evaluated until run passes that queue to run_search_tasks, which
 * keeps no state and so works equally on a copied queue.
 */
#include "search/search_pool.hpp"

#include <algorithm>

#include "search/grid_scans.hpp"
#include "search/longitude_events.hpp"
#include "search/occultations.hpp"

namespace ulvex::native {

void SearchPool::add_station_task(EvaluatorPtr target, EvaluatorPtr observer) {
    // The second slot stays null because the station branch of the dispatch reads only first and
    // third.
    tasks_.push_back({EventType::STATION, std::move(target), nullptr, std::move(observer), 0.0, 0.0});
}

void SearchPool::add_ingress_task(EvaluatorPtr target, EvaluatorPtr observer) {
    tasks_.push_back({EventType::INGRESS, std::move(target), nullptr, std::move(observer), 0.0, 0.0});
}

void SearchPool::add_occultation_task(EvaluatorPtr target1, double r1_km, EvaluatorPtr target2, double r2_km,
                                      EvaluatorPtr observer) {
    // Radii are stored unchecked; a negative or non-finite one throws when the task runs, not
    // here.
    tasks_.push_back(
        {EventType::OCCULTATION, std::move(target1), std::move(target2), std::move(observer), r1_km, r2_km});
}

std::vector<SearchResult> SearchPool::run(double a, double b, double dt) const {
    return run_search_tasks(tasks_, a, b, dt);
}

std::vector<SearchResult> run_search_tasks(const std::vector<SearchTask>& tasks, double a, double b, double dt) {
    // Checked up front so that a bad dt throws even for an empty queue.
    require_positive_step(dt, "dt");
    std::vector<SearchResult> results;
    // An exception from one task propagates and discards the results gathered from earlier ones.
    for (const SearchTask& task : tasks) {
        switch (task.kind) {
            case EventType::STATION:
                for (const double jd : find_stations(*task.first, *task.third, a, b, dt)) {
                    results.push_back({EventType::STATION, jd, "STATION", 0.0});
                }
                break;
            case EventType::INGRESS:
                for (const double jd : find_ingresses(*task.first, *task.third, a, b, dt)) {
                    results.push_back({EventType::INGRESS, jd, "INGRESS", 0.0});
                }
                break;
            case EventType::OCCULTATION:
                for (const OccultationEvent& ev :
                     find_occultations(*task.first, task.r1_km, *task.second, task.r2_km, *task.third, a, b, dt)) {
                    // Contact times and the totality flag are dropped here.
                    results.push_back({EventType::OCCULTATION, ev.t_mid, "OCCULTATION", ev.separation_min});
                }
                break;
        }
    }
    std::sort(results.begin(), results.end(), [](const SearchResult& x, const SearchResult& y) { return x.jd < y.jd; });
    return results;
}

}  // namespace ulvex::native
