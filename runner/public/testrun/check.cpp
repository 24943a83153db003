#include "testrun/check.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include "runner/case_context.h"
#include "runner/failure.h"
#include "runner/text.h"
#include "platform/backtrace.h"
#include "platform/exception_type.h"

namespace runner {

namespace {

std::string location_text(const SourceLocation& location) {
    return concat(location.file_name(), ":", location.line(), ":", location.column());
}

// Records a failed check; the block is written where the check failed,
// before anything unwinds, so it stands in the output where it happened.
CheckFailure record_check(std::string message, SourceLocation location) {
    CheckFailure failure{std::move(message), location,
                         backtraces_enabled() ? platform::backtrace_text() : std::string(), std::string()};
    RecordedFailure recorded = record_failure(location_text(location),
                                              RecordedFailure{true, failure.message, "check failure"}, failure.backtrace);
    failure.block = std::move(recorded.block);
    return failure;
}

// "assertion CLAIM failed[: M]"
std::string failed_claim(std::string_view claim, const std::optional<std::string>& message) {
    std::string out = concat("assertion ", claim, " failed");
    if (message) out += ": " + *message;
    return out;
}

std::string both_sides(const std::string& left, const std::string& right) {
    return "\n  left: " + left + "\n right: " + right;
}

// The distance in representable values, counted on a line where the bit
// patterns of negative numbers are mirrored below those of positive ones
// (so -0 and +0 meet).
template <class Bits, class Float>
std::optional<std::uint64_t> ulp_distance(Float left, Float right) {
    if (std::isnan(left) || std::isnan(right)) return std::nullopt;
    auto ordered = [](Float value) {
        const Bits bits = std::bit_cast<Bits>(value);
        constexpr Bits sign = Bits(1) << (sizeof(Bits) * 8 - 1);
        // Below the sign bit the magnitude; negative numbers count down from zero.
        return (bits & sign) ? static_cast<std::uint64_t>(sign) - static_cast<std::uint64_t>(bits & ~sign)
                             : static_cast<std::uint64_t>(sign) + static_cast<std::uint64_t>(bits);
    };
    const std::uint64_t l = ordered(left), r = ordered(right);
    return l > r ? l - r : r - l;
}

// The same for a long double, whose bits differ between machines (80-bit
// extended with an explicit leading bit, 128-bit quadruple): counted from
// its exponent and significand as the standard library gives them. Past
// 2^64 values apart the count is capped there, beyond any limit.
struct LongDistance {
    std::uint64_t count;
    bool capped;
};

std::optional<LongDistance> long_ulp_distance(long double left, long double right) {
    using limits = std::numeric_limits<long double>;
    static_assert(limits::radix == 2, "a long double of radix 2");
    if (std::isnan(left) || std::isnan(right)) return std::nullopt;
    constexpr int digits = limits::digits;
    // The place of a non-negative value on the line of all values from 0:
    // a binade above the lowest (and the subnormals, below it) holds
    // 2^(digits-1) values. Returned as (binades above the lowest, place in
    // its binade scaled to an integer below 2^digits).
    struct Place {
        long long binade;
        long double significand;
    };
    auto place_of = [](long double magnitude) {
        if (std::isinf(magnitude)) return Place{limits::max_exponent - limits::min_exponent + 1,
                                                 std::ldexp(1.0L, digits - 1)};
        if (magnitude < limits::min()) return Place{0, std::ldexp(magnitude, digits - limits::min_exponent)};
        int exponent = 0;
        const long double fraction = std::frexp(magnitude, &exponent);
        return Place{exponent - limits::min_exponent, std::ldexp(fraction, digits)};
    };
    // Integers below 2^digits add and subtract exactly; a sum that reaches
    // 2^64 is past every limit, exact or not.
    const long double cap = std::ldexp(1.0L, 64);
    const long double step = std::ldexp(1.0L, digits - 1);
    auto from_zero = [&](const Place& p) { return static_cast<long double>(p.binade) * step + p.significand; };
    long double distance;
    if (std::signbit(left) == std::signbit(right)) {
        Place a = place_of(std::fabs(left)), b = place_of(std::fabs(right));
        if (a.binade > b.binade || (a.binade == b.binade && a.significand > b.significand)) std::swap(a, b);
        distance = static_cast<long double>(b.binade - a.binade) * step + (b.significand - a.significand);
    } else {
        distance = from_zero(place_of(std::fabs(left))) + from_zero(place_of(std::fabs(right)));
    }
    if (distance >= cap) return LongDistance{std::numeric_limits<std::uint64_t>::max(), true};
    return LongDistance{static_cast<std::uint64_t>(distance), false};
}

std::string ulps_failure(std::string_view left_text, std::string_view right_text, std::string_view limit_text) {
    return concat("`", left_text, "` within `", limit_text, "` ULPs of `", right_text, "`");
}

template <class Bits, class Float>
std::optional<Claim> ulps_claim(std::string_view left_text, std::string_view right_text, std::string_view limit_text,
                                Float left, Float right, std::uint64_t limit) {
    const std::optional<std::uint64_t> distance = ulp_distance<Bits>(left, right);
    if (distance && *distance <= limit) return std::nullopt;
    return Claim{ulps_failure(left_text, right_text, limit_text),
                 both_sides(debug_form(left), debug_form(right)) + "\n  ulps: " +
                     (distance ? std::to_string(*distance) + " apart, at most " + std::to_string(limit)
                               : std::string("NaN is near nothing"))};
}

}  // namespace

namespace {
thread_local std::uint64_t returned_stops = 0;
}  // namespace

std::uint64_t stops_by_return() { return returned_stops; }

void check_failed(OnFailure on_failure, std::string message, SourceLocation location) {
    CheckFailure failure = record_check(std::move(message), location);
    if (on_failure == OnFailure::stop_by_return) ++returned_stops;
    if (on_failure == OnFailure::stop && current_case()) throw failure;
}

void check_failed(OnFailure on_failure, const char* message, SourceLocation location) {
    check_failed(on_failure, std::string(message), location);
}

void fail(std::string message, SourceLocation location) {
    check_failed(OnFailure::stop, std::move(message), location);
}

void claim_failed(OnFailure on_failure, const Claim& claim, SourceLocation location) {
    check_failed(on_failure, claim_message(claim), location);
}

void claim_failed(OnFailure on_failure, const Claim& claim, SourceLocation location, std::string message) {
    check_failed(on_failure, claim_message(claim, std::move(message)), location);
}

namespace {

template <class T>
Closeness<T> closeness_in(T l, T r, T relative, T absolute) {
    const T difference = std::abs(l - r);
    const T allowed = std::max(absolute, relative * std::max(std::abs(l), std::abs(r)));
    // An infinite difference is never allowed, however large the tolerance
    // grows with an infinite side.
    return Closeness<T>{l == r || (std::isfinite(difference) && difference <= allowed), difference, allowed};
}

}  // namespace

Closeness<double> closeness_of(double left, double right, double relative, double absolute) {
    return closeness_in(left, right, relative, absolute);
}

Closeness<long double> closeness_of(long double left, long double right, long double relative, long double absolute) {
    return closeness_in(left, right, relative, absolute);
}

void fail_set_up(std::string message, SourceLocation location) { throw record_check(std::move(message), location); }

namespace {
// Last in, first out: a check that fails while the message of another is
// being made (in one of its pieces) records its own claim, and the other
// then finds its claim again. A claim whose check never records it (a
// piece of its message threw) stays below the others.
thread_local std::vector<Claim> kept_claims;

Claim take_kept_claim() {
    if (kept_claims.empty()) return Claim();
    Claim claim = std::move(kept_claims.back());
    kept_claims.pop_back();
    return claim;
}
}  // namespace

void keep_failed_claim(Claim claim) { kept_claims.push_back(std::move(claim)); }

void kept_claim_failed(OnFailure on_failure, SourceLocation location) {
    claim_failed(on_failure, take_kept_claim(), location);
}

void kept_claim_failed(OnFailure on_failure, SourceLocation location, std::string message) {
    claim_failed(on_failure, take_kept_claim(), location, std::move(message));
}

Claim comparison_claim(bool established_wording, std::string_view op, std::string_view left_text,
                       std::string_view right_text, const std::string& left, const std::string& right) {
    return Claim{established_wording ? concat("`left ", op, " right`") : concat("`", left_text, " ", op, " ", right_text, "`"),
                 both_sides(left, right)};
}

Claim closeness_claim(std::string_view left_text, std::string_view right_text, const ClosenessTexts& found) {
    return Claim{concat("`", left_text, "` close to `", right_text, "`"),
                 both_sides(found.left, found.right) + "\n  diff: " + found.difference + "\n limit: " + found.allowed +
                     " (relative " + found.relative + ", absolute " + found.absolute + ")"};
}

std::optional<Claim> ulps_apart(std::string_view left_text, std::string_view right_text, std::string_view limit_text,
                                double left, double right, std::uint64_t limit) {
    return ulps_claim<std::uint64_t>(left_text, right_text, limit_text, left, right, limit);
}

std::optional<Claim> ulps_apart(std::string_view left_text, std::string_view right_text, std::string_view limit_text,
                                float left, float right, std::uint64_t limit) {
    return ulps_claim<std::uint32_t>(left_text, right_text, limit_text, left, right, limit);
}

std::optional<Claim> ulps_apart(std::string_view left_text, std::string_view right_text, std::string_view limit_text,
                                long double left, long double right, std::uint64_t limit) {
    // Where a long double is a double, it is counted as one.
    if constexpr (std::numeric_limits<long double>::digits == std::numeric_limits<double>::digits)
        return ulps_apart(left_text, right_text, limit_text, static_cast<double>(left), static_cast<double>(right),
                          limit);
    const std::optional<LongDistance> distance = long_ulp_distance(left, right);
    if (distance && !distance->capped && distance->count <= limit) return std::nullopt;
    std::string apart = "NaN is near nothing";
    if (distance)
        apart = (distance->capped ? "more than " : "") + std::to_string(distance->count) + " apart, at most " +
                std::to_string(limit);
    return Claim{ulps_failure(left_text, right_text, limit_text),
                 both_sides(debug_form(left), debug_form(right)) + "\n  ulps: " + apart};
}

std::string current_exception_text() {
    std::string type = platform::current_exception_type_name();
    try {
        throw;
    } catch (const std::exception& e) {
        const char* what = e.what();  // may be null in a hostile exception type
        return type + ": " + quoted(what ? what : "");
    } catch (...) {
        return type;
    }
}

std::string throws_message(std::string_view expression, std::string_view expected_type,
                           const std::optional<std::string>& thrown, std::optional<std::string> message) {
    return failed_claim(concat("`", expression, "` throws `", expected_type, "`"), message) + "\n expected: " +
           std::string(expected_type) + "\n   thrown: " + thrown.value_or("nothing");
}

std::string throws_anything_message(std::string_view expression, std::optional<std::string> message) {
    return failed_claim(concat("`", expression, "` throws"), message) + "\n expected: an exception\n   thrown: nothing";
}

bool thrown_text_matches(ThrownText how, const char* what, std::string_view text) {
    const std::string_view thrown = what ? std::string_view(what) : std::string_view();
    return how == ThrownText::equal ? thrown == text : thrown.find(text) != std::string_view::npos;
}

std::string throws_text_message(std::string_view expression, std::string_view expected_type, ThrownText how,
                                std::string_view text, const std::optional<std::string>& thrown,
                                std::optional<std::string> message) {
    const std::string expected = how == ThrownText::equal ? concat(expected_type, ": ", quoted(text))
                                                          : concat(expected_type, " containing ", quoted(text));
    const std::string claim = how == ThrownText::equal
                                  ? concat("`", expression, "` throws `", expected_type, "` with message ", quoted(text))
                                  : concat("`", expression, "` throws `", expected_type, "` containing ", quoted(text));
    return failed_claim(claim, message) + "\n expected: " + expected + "\n   thrown: " + thrown.value_or("nothing");
}

std::string no_throw_message(std::string_view expression, const std::string& thrown,
                             std::optional<std::string> message) {
    return failed_claim(concat("`", expression, "` throws nothing"), message) + "\n expected: nothing\n   thrown: " +
           thrown;
}

}  // namespace runner
