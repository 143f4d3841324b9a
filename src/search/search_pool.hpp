// A queue of station, ingress and occultation searches over different
// evaluators, run over one interval into one list of results sorted by epoch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "evaluators/evaluator.hpp"

namespace ulvex::native {

enum class EventType : std::int32_t { STATION = 0, INGRESS = 1, OCCULTATION = 2 };

struct SearchResult {
    EventType type = EventType::STATION;
    double jd = 0.0;
    std::string description;  // "STATION", "INGRESS" or "OCCULTATION"
    double value = 0.0;       // 0 for stations and ingresses; minimum separation for occultations
};

struct SearchTask {
    EventType kind = EventType::STATION;
    EvaluatorPtr first;   // target, or target 1
    EvaluatorPtr second;  // target 2 (occultations only)
    EvaluatorPtr third;   // observer
    double r1_km = 0.0;
    double r2_km = 0.0;
};

class SearchPool {
public:
    // Tasks keep their evaluators alive until the pool is destroyed. Callers
    // must not pass empty pointers (the bindings reject None).
    void add_station_task(EvaluatorPtr target, EvaluatorPtr observer);
    void add_ingress_task(EvaluatorPtr target, EvaluatorPtr observer);
    void add_occultation_task(EvaluatorPtr target1, double r1_km, EvaluatorPtr target2, double r2_km,
                              EvaluatorPtr observer);

    // Runs the tasks in insertion order on the calling thread and sorts all
    // results by epoch (equal epochs in no defined order).
    std::vector<SearchResult> run(double a, double b, double dt) const;

    std::size_t size() const { return tasks_.size(); }
    // The queue in insertion order; copy it to run it while the pool may grow.
    const std::vector<SearchTask>& tasks() const { return tasks_; }

private:
    std::vector<SearchTask> tasks_;
};

// SearchPool::run over a queue of tasks.
std::vector<SearchResult> run_search_tasks(const std::vector<SearchTask>& tasks, double a, double b, double dt);

}  // namespace ulvex::native
