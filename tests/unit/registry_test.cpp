// Cases registered by macro: what their descriptors hold, and how the set
// is sorted and refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "runner/check.h"
#include "runner/registry.h"

namespace {

// An attribute of this test's own, to show that the macro takes new ones.
struct BuildOnly {
    constexpr void apply(runner::TestCase& desc) const { desc.build_only = true; }
};

bool body_ran = false;

const std::size_t plain_line = __LINE__ + 1;
TESTRUN_CASE(registry_test_plain) { body_ran = true; }

const std::size_t attributes_line = __LINE__ + 1;
  TESTRUN_CASE(registry_test_with_attributes, runner::ignore("later"), runner::expect_failure("boom"),
               runner::kind(runner::CaseKind::integration), BuildOnly{},
               runner::time_limit(std::chrono::seconds(7))) {}

TESTRUN_CASE(registry_test_ignored, runner::ignore(), runner::expect_failure()) {}

// Case names that begin like the names the macro makes for another case.
TESTRUN_CASE(registry_test_x) {}
TESTRUN_CASE(desc_registry_test_x) {}
TESTRUN_CASE(body_registry_test_x) {}

const runner::TestCase* find(const std::vector<const runner::TestCase*>& cases, std::string_view name) {
    auto at = std::find_if(cases.begin(), cases.end(), [&](const runner::TestCase* c) { return c->name == name; });
    return at == cases.end() ? nullptr : *at;
}

TEST(Registry, DescriptorHoldsPositionAndDefaults) {
    const auto cases = runner::registered_cases();
    const runner::TestCase* plain = find(cases, "registry_test_plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->source_path, "tests/unit/registry_test.cpp");
    EXPECT_EQ(plain->start_line, plain_line);
    EXPECT_EQ(plain->end_line, plain_line);
    EXPECT_EQ(plain->start_col, 14u);  // the name, right after "TESTRUN_CASE("
    EXPECT_EQ(plain->end_col, 14u + plain->name.size());
    EXPECT_EQ(plain->kind, runner::CaseKind::unit);
    EXPECT_FALSE(plain->ignore);
    EXPECT_EQ(plain->ignore_message, std::nullopt);
    EXPECT_EQ(plain->expected_failure.kind, runner::ExpectedFailure::Kind::no);
    EXPECT_FALSE(plain->build_only);
    EXPECT_EQ(plain->time_limit_seconds, 0u);
    body_ran = false;
    plain->body();
    EXPECT_TRUE(body_ran);
}

TEST(Registry, AttributesApply) {
    const auto cases = runner::registered_cases();
    const runner::TestCase* with = find(cases, "registry_test_with_attributes");
    ASSERT_NE(with, nullptr);
    EXPECT_EQ(with->start_line, attributes_line);
    EXPECT_EQ(with->start_col, 16u);
    EXPECT_TRUE(with->ignore);
    EXPECT_EQ(with->ignore_message, "later");
    EXPECT_EQ(with->expected_failure.kind, runner::ExpectedFailure::Kind::yes_with_text);
    EXPECT_EQ(with->expected_failure.text, "boom");
    EXPECT_EQ(with->kind, runner::CaseKind::integration);
    EXPECT_TRUE(with->build_only);
    EXPECT_EQ(with->time_limit_seconds, 7u);

    const runner::TestCase* ignored = find(cases, "registry_test_ignored");
    ASSERT_NE(ignored, nullptr);
    EXPECT_TRUE(ignored->ignore);
    EXPECT_EQ(ignored->ignore_message, std::nullopt);
    EXPECT_EQ(ignored->expected_failure.kind, runner::ExpectedFailure::Kind::yes);
}

TEST(Registry, NamesLikeGeneratedOnesLiveSideBySide) {
    const auto cases = runner::registered_cases();
    for (std::string_view name : {"registry_test_x", "desc_registry_test_x", "body_registry_test_x"})
        EXPECT_NE(find(cases, name), nullptr) << name;
}

runner::TestCase at(std::string_view name, std::string_view file, std::size_t line) {
    return {.name = name, .source_path = file, .start_line = line, .start_col = 14};
}

// Sorts pointers to `cases` as the runner does; the names in the sorted
// order, or the refusal.
std::string sorted(const std::vector<runner::TestCase>& cases) {
    std::vector<const runner::TestCase*> pointers;
    for (const auto& c : cases) pointers.push_back(&c);
    if (std::string problem = runner::sort_registered_cases(pointers); !problem.empty()) return problem;
    std::string names;
    for (const auto* c : pointers) names += std::string(c->name) + " ";
    return names;
}

// Byte order: capitals before small letters, multi-byte characters last.
TEST(Registry, SortsByNameInByteOrder) {
    EXPECT_EQ(sorted({at("b", "x.cpp", 1), at("\xc3\xa4", "x.cpp", 2), at("B", "x.cpp", 3), at("a_b", "y.cpp", 1),
                      at("a", "x.cpp", 4)}),
              "B a a_b b \xc3\xa4 ");
}

// The refusal names both places, the same way whatever the link order.
TEST(Registry, NameTwiceIsRefusedWithBothPositions) {
    const std::string expected = "case 'same' is registered twice: at a.cpp:9:14 and at b.cpp:3:14";
    EXPECT_EQ(sorted({at("other", "a.cpp", 1), at("same", "b.cpp", 3), at("same", "a.cpp", 9)}), expected);
    EXPECT_EQ(sorted({at("same", "a.cpp", 9), at("same", "b.cpp", 3), at("other", "a.cpp", 1)}), expected);
    // The same file twice: the earlier line first.
    EXPECT_EQ(sorted({at("same", "a.cpp", 20), at("same", "a.cpp", 4)}),
              "case 'same' is registered twice: at a.cpp:4:14 and at a.cpp:20:14");
}

}  // namespace
