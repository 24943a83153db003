// The selection expression of TESTRUN_FILTER: what it selects, how tightly
// its operators bind, and where a malformed one stops.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/case_attributes.h"
#include "runner/filter_expression.h"

namespace {

using namespace runner;

// The cases every expression below is tried on.
constexpr std::string_view slow_and_net[] = {"slow", "net"};
constexpr std::string_view slow_only[] = {"slow"};
constexpr std::string_view net_and_flaky[] = {"net", "flaky"};
// The only integration case, and the only one tagged both slow and net, so kind:integration and
// "tag:slow and tag:net" each select it alone. tag_count is written by hand in these rows and has
// to change together with the array it counts.
const TestCase slow_net{.name = "net_fetch", .kind = CaseKind::integration, .tags = slow_and_net, .tag_count = 2};
const TestCase slow_disk{.name = "disk_sync", .kind = CaseKind::unit, .tags = slow_only, .tag_count = 1};
const TestCase flaky_net{.name = "net_retry", .kind = CaseKind::unit, .tags = net_and_flaky, .tag_count = 2};
// Leaves the tags and their count at their defaults, which makes it the case that tag:* passes
// over and every "not tag:" term selects.
const TestCase plain{.name = "adds_up", .kind = CaseKind::unit};
// The order here is the order of the names in every expected string below; moving an entry changes
// those strings too.
const TestCase* const all[] = {&slow_net, &slow_disk, &flaky_net, &plain};

// The names of the cases that `expression` selects, in the order of `all`.
std::string selected(const char* expression) {
    auto parsed = parse_filter_expression(expression);
    // A refused expression comes back as text in parentheses, which no case name here resembles,
    // so a row that expects names fails with the position and message in view. Returning here also
    // keeps the std::get below from throwing on the wrong alternative.
    if (auto* error = std::get_if<FilterSyntaxError>(&parsed))
        return "(syntax error at " + std::to_string(error->position) + ": " + error->message + ")";
    std::string names;
    // The separator goes in front of every name but the first, so one selected case gives
    // "net_fetch" with no blank around it, and none gives the empty string.
    for (const TestCase* c : all)
        if (std::get<FilterExpression>(parsed).selects(*c)) names += (names.empty() ? "" : " ") + std::string(c->name);
    return names;
}

// Each row can be worked out from the four cases. In "tag:slow and not (name:net_* or tag:flaky)",
// tag:slow leaves net_fetch and disk_sync, the parentheses hold net_fetch and net_retry, and so
// disk_sync remains.
TEST(FilterExpression, Selects) {
    struct {
        const char* expression;
        const char* selected;
    } cases[] = {
        {"tag:slow", "net_fetch disk_sync"},
        {"tag:net", "net_fetch net_retry"},
        {"tag:missing", ""},
        {"tag:s*", "net_fetch disk_sync"},  // a glob over each tag
        {"tag:*", "net_fetch disk_sync net_retry"},  // any tag at all: a case without tags has none
        {"name:net_*", "net_fetch net_retry"},
        {"name:net", ""},  // a glob matches the whole name, not a part
        {"name:adds_up", "adds_up"},
        {"name:?dds_up", "adds_up"},
        {"name:*_*", "net_fetch disk_sync net_retry adds_up"},
        {"kind:integration", "net_fetch"},
        {"kind:unit", "disk_sync net_retry adds_up"},
        {"kind:unclassified", ""},
        {"not tag:slow", "net_retry adds_up"},
        {"not not tag:slow", "net_fetch disk_sync"},
        {"tag:slow and tag:net", "net_fetch"},
        {"tag:slow or tag:flaky", "net_fetch disk_sync net_retry"},
        {"tag:slow and not (name:net_* or tag:flaky)", "disk_sync"},
        {"  tag:slow\tand\nnot(name:disk_*)  ", "net_fetch"},  // any white space; parentheses need none
        {"((tag:net))", "net_fetch net_retry"},
        // Words that are operators elsewhere are globs after a prefix.
        {"name:and or name:or", ""},
        // An operator ends at a parenthesis, as a glob does.
        {"tag:flaky or(kind:integration)", "net_fetch net_retry"},
        {"tag:net and(tag:slow)", "net_fetch"},
        {"tag:net and(not(tag:slow))", "net_retry"},
    };
    for (const auto& c : cases) EXPECT_EQ(selected(c.expression), c.selected) << c.expression;
}

// not binds tighter than and, and tighter than or; parentheses override.
TEST(FilterExpression, Precedence) {
    struct {
        const char* expression;
        // The same expression with its grouping written out. The two are compared by the cases
        // they select, not by how they were parsed.
        const char* same_as;
    } cases[] = {
        {"tag:flaky or tag:slow and tag:net", "tag:flaky or (tag:slow and tag:net)"},
        {"tag:slow and tag:net or tag:flaky", "(tag:slow and tag:net) or tag:flaky"},
        {"not tag:slow and tag:net", "(not tag:slow) and tag:net"},
        {"not tag:slow or kind:integration", "(not tag:slow) or kind:integration"},
        {"name:a* or name:d* or name:n*", "(name:a* or name:d*) or name:n*"},
        {"tag:slow or tag:flaky and kind:integration", "tag:slow or (tag:flaky and kind:integration)"},
    };
    for (const auto& c : cases) EXPECT_EQ(selected(c.expression), selected(c.same_as)) << c.expression;
    // And the groupings do differ, so the comparisons above tell something.
    EXPECT_NE(selected("tag:slow or tag:flaky and kind:integration"),
              selected("(tag:slow or tag:flaky) and kind:integration"));
    // The first selects net_retry alone, the one net case that is not slow; the second selects
    // everything but net_fetch, the one case that is both.
    EXPECT_NE(selected("not tag:slow and tag:net"), selected("not (tag:slow and tag:net)"));
}

TEST(FilterExpression, SyntaxErrorsNameTheirPosition) {
    struct {
        const char* expression;
        // Counted from 0 to the start of the word that does not fit, after any prefix and white
        // space: 5 for "kind:fast", 6 for "name: x". When the expression ends too early it is the
        // full length, trailing blanks included, so three blanks give 3.
        std::size_t position;
        const char* message;
    } cases[] = {
        {"", 0, "expected a term (name:GLOB, tag:GLOB, kind:KIND, not, or \"(\"), found the end of the expression"},
        {"   ", 3, "expected a term (name:GLOB, tag:GLOB, kind:KIND, not, or \"(\"), found the end of the expression"},
        {"tag:slow and", 12, "expected a term (name:GLOB, tag:GLOB, kind:KIND, not, or \"(\"), found the end of the expression"},
        {"slow", 0, "expected a term (name:GLOB, tag:GLOB, kind:KIND, not, or \"(\"), found \"slow\""},
        {"tag:a and or tag:b", 10, "expected a term (name:GLOB, tag:GLOB, kind:KIND, not, or \"(\"), found \"or\""},
        {"tag:a tag:b", 6, "expected an operator (and, or) or the end of the expression, found \"tag:b\""},
        {"tag:a)", 5, "expected an operator (and, or) or the end of the expression, found \")\""},
        {"(tag:a", 6, "expected \")\" or an operator (and, or), found the end of the expression"},
        {"(tag:a tag:b)", 7, "expected \")\" or an operator (and, or), found \"tag:b\""},
        {"()", 1, "expected a term (name:GLOB, tag:GLOB, kind:KIND, not, or \"(\"), found \")\""},
        {"tag:", 4, "expected a glob, found the end of the expression"},
        {"name: x", 6, "expected a glob, found \"x\""},
        {"kind:fast", 5, "expected a kind (unit, integration, doc_example, unclassified), found \"fast\""},
        {"not", 3, "expected a term (name:GLOB, tag:GLOB, kind:KIND, not, or \"(\"), found the end of the expression"},
        {"TAG:slow", 0, "expected a term (name:GLOB, tag:GLOB, kind:KIND, not, or \"(\"), found \"TAG:slow\""},
        {"tag:a AND tag:b", 6, "expected an operator (and, or) or the end of the expression, found \"AND\""},
    };
    for (const auto& c : cases) {
        auto parsed = parse_filter_expression(c.expression);
        // Points into parsed, so it is good only as long as parsed lives, which is one turn of the
        // loop.
        auto* error = std::get_if<FilterSyntaxError>(&parsed);
        // Has to be an ASSERT, since the next lines read through the pointer. It ends the whole
        // test, so the rows after an expression that parses are not tried.
        ASSERT_NE(error, nullptr) << c.expression;
        EXPECT_EQ(error->position, c.position) << c.expression;
        EXPECT_EQ(error->message, c.message) << c.expression;
    }
}

// Adds nothing between the pieces, so a piece brings its own blank: "not " twice gives "not not ",
// where "not" twice would run into one word.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// Parentheses and nots nest as deep as the limit, and past it the
// expression is refused where the first one too many stands, as any syntax
// error (far past it too, where the parser once ran out of stack).
TEST(FilterExpression, NestingPastTheDeepestIsASyntaxError) {
    const std::size_t deepest = deepest_filter_nesting;
    // The limit is spelled out here but comes from the header in the line above, so a new limit
    // means changing this text too.
    const std::string too_deep = "expected parentheses and nots nested at most 1000 deep, found ";
    struct {
        std::string expression;
        // Empty when the expression must parse. Otherwise the offset of the first word past the
        // limit: with 1000 levels allowed, "not " takes 4 characters a level, so the extra one
        // stands at 4000; "(not " takes 5 characters for two levels, so 500 of them fill the limit
        // and the next parenthesis stands at 2500.
        std::optional<std::size_t> refused_at;
        const char* found;
    } cases[] = {
        {repeated("(", deepest) + "tag:net" + repeated(")", deepest), std::nullopt, ""},
        {repeated("not ", deepest) + "tag:slow", std::nullopt, ""},
        {repeated("(not ", deepest / 2) + "tag:slow" + repeated(")", deepest / 2), std::nullopt, ""},
        {repeated("(", deepest + 1) + "tag:net" + repeated(")", deepest + 1), deepest, "\"(\""},
        {repeated("not ", deepest + 1) + "tag:slow", 4 * deepest, "\"not\""},
        {repeated("(not ", deepest / 2) + "(tag:slow)" + repeated(")", deepest / 2), 5 * (deepest / 2), "\"(\""},
        {repeated("(", 30000) + "tag:net" + repeated(")", 30000), deepest, "\"(\""},
        {repeated("not ", 30000) + "tag:net", 4 * deepest, "\"not\""},
    };
    for (const auto& c : cases) {
        auto parsed = parse_filter_expression(c.expression);
        auto* error = std::get_if<FilterSyntaxError>(&parsed);
        if (!c.refused_at) {
            // error is null when this passes; the streamed text is evaluated only on failure, when
            // there is a message to read. The expression is cut to 40 characters because the
            // longest here exceed 120,000.
            EXPECT_EQ(error, nullptr) << c.expression.substr(0, 40) << ": " << error->message;
            continue;
        }
        ASSERT_NE(error, nullptr) << c.expression.substr(0, 40);
        EXPECT_EQ(error->position, *c.refused_at) << c.expression.substr(0, 40);
        EXPECT_EQ(error->message, too_deep + c.found) << c.expression.substr(0, 40);
    }
    // The deepest nesting still selects what it says.
    EXPECT_EQ(selected((repeated("(", deepest) + "tag:net" + repeated(")", deepest)).c_str()), "net_fetch net_retry");
    // One less than the limit makes the count odd, 999, so the nots come out as a single one. An
    // even count would cancel out and select the same as plain tag:slow.
    EXPECT_EQ(selected((repeated("not ", deepest - 1) + "tag:slow").c_str()), "net_retry adds_up");
}

// A chain of and or or of any length is no nesting.
TEST(FilterExpression, LongChainsSelect) {
    // No case is named none_*, so all 500,000 leading terms are false and the answer rests on the
    // last one, at the far end of the chain.
    const std::string ors = repeated("name:none_* or ", 500000) + "tag:flaky";
    // The leading terms keep both net cases, and only the last term drops net_retry, which is a
    // unit case.
    const std::string ands = repeated("tag:net and ", 500000) + "kind:integration";
    EXPECT_EQ(selected(ors.c_str()), "net_retry");
    EXPECT_EQ(selected(ands.c_str()), "net_fetch");
}

// Calls the matcher directly, because an empty glob cannot be written in an expression: "tag:" is
// a syntax error. In "abcbc" against "a*bc" the star has to take the first "bc" as well, since
// stopping at the earliest match would leave text over.
TEST(FilterExpression, GlobMatchesTheWholeText) {
    struct {
        const char* text;
        const char* glob;
        bool matches;
    } cases[] = {
        {"", "", true},         {"", "*", true},          {"a", "", false},        {"abc", "a*c", true},
        {"abc", "a*b", false},  {"abcbc", "a*bc", true},  {"abc", "???", true},    {"ab", "???", false},
        {"a*c", "a*c", true},   {"aaa", "*a*a*a*", true}, {"aa", "*a*a*a*", false}, {"x.y", "x.y", true},
    };
    // The text comes first and the glob second. Both are plain strings here, so swapping them
    // would still compile.
    for (const auto& c : cases) EXPECT_EQ(glob_matches_whole(c.text, c.glob), c.matches) << c.text << " ~ " << c.glob;
}

// The attribute points the case at its tags, in order.
TEST(FilterExpression, TagsAttribute) {
    // Built at compile time, so the static_assert below can read the count. A constexpr object may
    // only point at static storage, so this also requires that the tags outlive the attribute
    // object, which is gone once the lambda returns.
    constexpr TestCase tagged = [] {
        TestCase desc{.name = "x"};
        tags<"slow", "net", "flaky">().apply(desc);
        return desc;
    }();
    static_assert(tagged.tag_count == 3);
    EXPECT_EQ(tags_of(tagged)[0], "slow");
    EXPECT_EQ(tags_of(tagged)[1], "net");
    EXPECT_EQ(tags_of(tagged)[2], "flaky");
    // The unnamed case lives until the end of this statement, long enough for its tags to be
    // looked at.
    EXPECT_TRUE(tags_of(TestCase{.name = "y"}).empty());
    // A blank or a closing parenthesis ends a glob in an expression, so a tag holding one could
    // not be written out after "tag:".
    static_assert(is_valid_tag("a-b_c.9") && !is_valid_tag("") && !is_valid_tag("a b") && !is_valid_tag("a)") &&
                  !is_valid_tag("a,b") && !is_valid_tag("a;b"));
}

}  // namespace
