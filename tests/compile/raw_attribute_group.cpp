// Must not compile: a group name that CTest could not carry as one word,
// given by an attribute made without its checking factory (RAW_FAULT 1), or
// a tag given so (RAW_FAULT 2). Its test expects the compiler to name the
// fault.
#include <string_view>

#include "runner/registry.h"

#if RAW_FAULT == 1
TESTRUN_CASE(raw_group, runner::ExclusiveAttribute{"my port) LABELS injected"}) {}
#else
constexpr std::string_view spaced[] = {"two words"};
TESTRUN_CASE(raw_tags, runner::TagsAttribute{spaced, 1}) {}
#endif
