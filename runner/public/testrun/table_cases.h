// Table-driven cases: one registration with rows gives one case per row,
// each an ordinary case with a name of its own, its own result, listed,
// filtered (`--exact adds/1_2_3`) and run in parallel like any other:
//
//     const std::tuple<int, int, int> sums[] = {{1, 2, 3}, {-1, 1, 0}};
//     TESTRUN_TABLE_CASE(adds, sums, row) {
//         auto [a, b, sum] = row;
//         CHECK_EQ(a + b, sum);
//     }
//
//     struct Sum { int a, b, want; };  // needs no debug form: the rows are named
//     const runner::Row<Sum> named[] = {{"small", {1, 2, 3}}, {"negative", {-1, 1, 0}}};
//     TESTRUN_TABLE_CASE(adds_named, named, row, runner::kind(runner::CaseKind::integration)) { ... }
//
// Each case is named "BASE/PART": PART is the row's own name (runner::Row),
// or else its debug form (testrun/debug_form.h), kept to letters, digits,
// '_', '.' and '-' (runner/case_name.h): the first rows above are
// "adds/1_2_3" and "adds/-1_1_0", the others "adds_named/small" and
// "adds_named/negative". A row whose debug form shows an address (a pointer
// that is no text, a function pointer, a smart pointer, a tuple or range
// holding one) is named by its index from 0, since the address changes at
// every launch: "NAME/0", "NAME/1". Rows whose names come out the same are
// refused as a name registered twice, before anything runs; so is a table
// with no rows (read at start-up from a file that is not there), unless it
// takes the attribute runner::allow_empty().
#pragma once

#include <cstddef>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "testrun/case_attributes.h"
#include "testrun/debug_form.h"
#include "testrun/generated_cases.h"
#include "testrun/registry.h"
#include "testrun/source_location.h"

namespace runner {

// A row with a name of its own instead of one made from its value.
template <class T>
struct Row {
    std::string_view name;
    T value;
};

namespace table_detail {

template <class Element>
struct row_of {
    using value = Element;
    static const value& value_of(const Element& row) { return row; }
    // A name made from an address would change at every launch, and with
    // it the cases that discovery registered: such a row is named by its
    // index, as a part that keeps nothing is.
    static std::string part_of(const Element& row) {
        if constexpr (has_launch_independent_form<Element>()) return debug_form(row);
        else return {};
    }
};

template <class T>
struct row_of<Row<T>> {
    using value = T;
    static const value& value_of(const Row<T>& row) { return row.value; }
    static std::string part_of(const Row<T>& row) { return std::string(row.name); }
};

template <class Rows>
using element_t = std::remove_cvref_t<std::ranges::range_reference_t<const std::remove_cvref_t<Rows>&>>;

template <class Value>
struct body_of_row;
template <class Value>
struct body_of_row<void (*)(const Value&)> {
    using value = Value;
};

}  // namespace table_detail

// The value a case body of a table with rows of type `Rows` receives.
template <class Rows>
using row_value_t = typename table_detail::row_of<table_detail::element_t<Rows>>::value;

// The cases of one table: a copy of every row's value (so the table may be
// a temporary) and one descriptor per row.
template <class Value>
class TableCases final : public GeneratedCases {
public:
    using Body = void (*)(const Value&);

    template <class Rows, CaseAttribute... Attributes>
    TableCases(Body body, std::string_view base, const Rows& rows, SourceLocation where,
               std::size_t name_offset, const Attributes&... attributes) : body_(body) {
        using Row = table_detail::row_of<table_detail::element_t<Rows>>;
        std::vector<std::string> parts;
        for (const auto& row : rows) {
            values_.push_back(Row::value_of(row));
            parts.push_back(Row::part_of(row));
        }
        entries_.reserve(values_.size());
        for (std::size_t i = 0; i < values_.size(); ++i) entries_.push_back({this, i});
        const TestCase prototype = registered_case(base, nullptr, where, name_offset, attributes...);
        generate(
            prototype, parts, [this](std::size_t i) { return CaseBody(&TableCases::run_row, &entries_[i]); },
            allows_empty<Attributes...>);
    }

private:
    // What a row's descriptor points at: its table and its index.
    struct Entry {
        const TableCases* table;
        std::size_t index;
    };

    static void run_row(const void* data) {
        const Entry& entry = *static_cast<const Entry*>(data);
        entry.table->body_(entry.table->values_[entry.index]);
    }

    Body body_;
    std::vector<Value> values_;
    std::vector<Entry> entries_;
};

// The cases of the table `rows` for `body`; the rows' type decides the
// value type.
template <class Rows, CaseAttribute... Attributes>
TableCases<row_value_t<Rows>> table_cases(void (*body)(const row_value_t<Rows>&), std::string_view base,
                                          const Rows& rows, SourceLocation where, std::size_t name_offset,
                                          const Attributes&... attributes) {
    return TableCases<row_value_t<Rows>>(body, base, rows, where, name_offset, attributes...);
}

}  // namespace runner

// Defines one case per row of `rows` (an array or any range, of values or
// of runner::Row), named "name/PART"; the braced body follows and sees the
// row's value as `row_parameter` (a const reference). The rows are read
// once, when the program starts: define them above the case, in the same
// file. Attributes after the parameter name, as for TESTRUN_CASE, apply to
// every row (a body need not use its row). A table whose expression holds
// commas must be one macro argument: a named variable, or the expression in
// parentheses. The table is read as `const`: a view that cannot be (a
// filter) must be made into a container first.
#define TESTRUN_TABLE_CASE RUNNER_WRITTEN_AT_ RUNNER_TESTRUN_TABLE_CASE_
#define RUNNER_TESTRUN_TABLE_CASE_(name, rows, row_parameter, ...)                                           \
    testrun_at_##name{};                                                                                     \
    static void testrun_body_##name([[maybe_unused]] const ::runner::row_value_t<decltype(rows)>& row_parameter); \
    [[maybe_unused]] static const auto testrun_link_##name = ::runner::table_cases(                          \
        testrun_body_##name, #name, rows, testrun_at_##name.in(__FILE__),                                    \
        sizeof("TESTRUN_TABLE_CASE(") - 1 __VA_OPT__(, ) __VA_ARGS__);                                       \
    static void testrun_body_##name([[maybe_unused]] const ::runner::row_value_t<decltype(rows)>& row_parameter)
