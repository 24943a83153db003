// Typed cases in a program built without run-time type information
// (-fno-rtti): every type is named, so none needs a readable name.
#include <string>

#include "runner/check.h"
#include "runner/typed_cases.h"

using named = runner::types<runner::named_type<int, "int">, runner::named_type<std::string, "string">>;
TESTRUN_TYPED_CASE(value_initialised, named, T) { CHECK(T{} == T{}); }
