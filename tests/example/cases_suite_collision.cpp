// Linked with cases_suite.cpp: a type-list case whose generated name is that
// of a table row there, so the runner refuses to start.
#include "runner/check.h"
#include "runner/typed_cases.h"

namespace {

using clashing_types = runner::types<runner::named_type<int, "1_2_3">>;

}  // namespace

TESTRUN_TYPED_CASE(adds, clashing_types, T) { CHECK(T{} == T{}); }
