// IEvaluator and the evaluators built from in-memory payloads or other
// evaluators. Every class is held by std::shared_ptr so that composites, handles
// and running searches can share an evaluator with Python.
#include <array>
#include <memory>
#include <vector>

#include <pybind11/stl.h>

#include "bindings/conversions.hpp"
#include "bindings/registry.hpp"
#include "bindings/results.hpp"
#include "bindings/without_gil.hpp"
#include "evaluators/chebyshev_evaluator.hpp"
#include "evaluators/composite_evaluators.hpp"
#include "evaluators/evaluator.hpp"
#include "evaluators/tt_to_tdb_evaluator.hpp"
#include "evaluators/type13_evaluator.hpp"
#include "time/leap_seconds.hpp"

namespace ulvex::native {
namespace {

using StateList = std::array<double, 6>;

// The native state is returned from the unlocked call first; its array of six doubles becomes a
// Python list once the lock is held again.
StateList evaluate_released(const IEvaluator& self, double t) {
    return without_gil([&] { return self.evaluate(t); }).v;
}

py::typing::List<StateList> evaluate_batch_released(const IEvaluator& self, const std::vector<double>& epochs) {
    // Sized in advance, because evaluate_batch writes through a raw pointer: slot i receives the
    // state of epoch i. An empty sequence makes a call with a count of zero and yields an empty
    // list.
    std::vector<StateVector> states(epochs.size());
    without_gil([&] { self.evaluate_batch(epochs.data(), epochs.size(), states.data()); });
    return list_from<py::typing::List<StateList>>(
        states.size(), [&states](std::size_t i) { return float_list(states[i].v.data(), states[i].v.size()); });
}

}  // namespace

// Must run before the other evaluator bindings, since their classes name IEvaluator as base and
// pybind11 has to know it by then.
void bind_evaluator_interface(py::module_& m) {
    // No constructor: evaluators are native objects only.
    py::class_<IEvaluator, std::shared_ptr<IEvaluator>>(m, "IEvaluator")
        .def("evaluate", &evaluate_released,
             "State [x, y, z, vx, vy, vz] at a Julian date, through the one-entry cache.")
        .def("evaluate_batch", &evaluate_batch_released, "States at each Julian date of a sequence, in order.")
        .def(
            "evaluate_batch_array",
            [](const IEvaluator& self, const py::handle& jds) {
                const std::vector<double> epochs = sequence_to_vector(jds, "jds");
                // The batch is written straight into the buffer of the view, with no Python list
                // or float made per state. For n epochs the buffer holds 6n doubles, and row i
                // starts at double 6i.
                return double_rows_view(epochs.size(), 6, [&](double* out) {
                    // The cast below treats the buffer as an array of StateVector. An extra member
                    // or padding would shift the rows after the first, so the build stops instead.
                    static_assert(sizeof(StateVector) == 6 * sizeof(double));
                    self.evaluate_batch(epochs.data(), epochs.size(), reinterpret_cast<StateVector*>(out));
                });
            },
            "States at each Julian date of a sequence, in order, as an n x 6 memoryview of doubles.");

    // convert exposes the time-scale conversion on its own, as a static method that needs no
    // evaluator.
    py::class_<TtToTdbEvaluator, IEvaluator, std::shared_ptr<TtToTdbEvaluator>>(m, "TtToTdbEvaluator")
        .def(py::init([](std::shared_ptr<IEvaluator> raw) { return std::make_shared<TtToTdbEvaluator>(raw); }),
             py::arg("raw_tdb_evaluator"))
        .def_static("convert", &tdb_from_tt, py::arg("jd_tt"), "TDB Julian date of a TT Julian date.");
}

void bind_chebyshev_evaluator(py::module_& m) {
    py::class_<ChebyshevEvaluator, IEvaluator, std::shared_ptr<ChebyshevEvaluator>>(m, "ChebyshevEvaluator")
        .def(py::init([](double init, double intlen, std::uint64_t record_count, std::uint64_t component_count,
                         std::uint64_t coefficient_count, std::vector<double> coefficients) {
            // The coefficients must come as one flat sequence. The nested tuples returned by
            // read_spk_chebyshev_segment_payload don't convert to a vector of doubles and have to
            // be flattened first. The vector is taken by value and moved on, which saves a second
            // copy of a large segment.
            return std::make_shared<ChebyshevEvaluator>(init, intlen, record_count, component_count, coefficient_count,
                                                        std::move(coefficients));
        }));
}

void bind_composite_evaluators(py::module_& m) {
    py::class_<Type13Evaluator, IEvaluator, std::shared_ptr<Type13Evaluator>>(m, "Type13Evaluator")
        .def(py::init([](std::vector<double> epochs, std::vector<double> states, std::uint64_t window) {
            // Like the Chebyshev coefficients, the states are one flat sequence; the six rows of a
            // type 13 payload have to be joined by the caller.
            return std::make_shared<Type13Evaluator>(std::move(epochs), std::move(states), window);
        }));
    // A second name for the same class object, so isinstance works with either and the type still
    // reports itself as Type13Evaluator. It must follow the registration above, which creates the
    // attribute being read.
    m.attr("LagrangeEvaluator") = m.attr("Type13Evaluator");

    py::class_<RelativeEvaluator, IEvaluator, std::shared_ptr<RelativeEvaluator>>(m, "RelativeEvaluator")
        .def(py::init([](std::shared_ptr<IEvaluator> first, std::shared_ptr<IEvaluator> second) {
            return std::make_shared<RelativeEvaluator>(first, second);
        }));

    py::class_<SumEvaluator, IEvaluator, std::shared_ptr<SumEvaluator>>(m, "SumEvaluator")
        .def(py::init([](std::shared_ptr<IEvaluator> first, std::shared_ptr<IEvaluator> second) {
            return std::make_shared<SumEvaluator>(first, second);
        }));

    py::class_<NegateEvaluator, IEvaluator, std::shared_ptr<NegateEvaluator>>(m, "NegateEvaluator")
        .def(py::init([](std::shared_ptr<IEvaluator> source) { return std::make_shared<NegateEvaluator>(source); }));
}

}  // namespace ulvex::native
