// Pickle states of the value records. A state is a tuple of plain Python floats,
// ints, bools, strings and lists of numbers, so that it can be read by another
// process (another build of this module, another machine) without any native
// object travelling with it. Python floats carry the doubles bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

namespace ulvex::native {

// Reads a state tuple item by item. The constructor checks that the state is a
// tuple of exactly one item per field; each accessor checks its item's Python
// type. A wrong type or length is a TypeError and a number outside the field's
// range a ValueError, each naming the class, the item and the field, e.g.
// "Event.__setstate__: item 1 (t_mid) must be a float, not str".
class PickleState {
public:
    PickleState(const pybind11::object& state, const char* class_name, std::initializer_list<const char*> fields);

    double real(std::size_t i) const;         // float
    bool flag(std::size_t i) const;           // bool
    std::string text(std::size_t i) const;    // str
    std::int32_t int32(std::size_t i) const;  // int (not bool) within 32 bits
    std::uint64_t uint64(std::size_t i) const;
    std::vector<double> reals(std::size_t i) const;  // list of floats
    std::vector<std::int32_t> int32s(std::size_t i) const;
    std::vector<std::uint64_t> uint64s(std::size_t i) const;

private:
    pybind11::handle item(std::size_t i) const;
    [[noreturn]] void wrong_type(std::size_t i, const char* expected, pybind11::handle got) const;
    [[noreturn]] void wrong_element(std::size_t i, const char* expected, std::size_t k, pybind11::handle got) const;
    [[noreturn]] void out_of_range(std::size_t i, const char* range, std::size_t k = SIZE_MAX) const;
    template <class Field>
    typename Field::T scalar(std::size_t i) const;
    template <class Field>
    std::vector<typename Field::T> list(std::size_t i) const;
    std::string prefix(std::size_t i) const;

    pybind11::tuple items_;
    std::string class_name_;
    std::vector<const char*> fields_;
};

}  // namespace ulvex::native
