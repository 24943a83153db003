/*
 * Turns a finished case into bytes and back, so that a verdict can pass between processes. Each
 * value is a field of the form LENGTH:BYTES behind a magic line, and fields carry no names:
 * encode_record and decode_record must therefore handle them in the same order and under the same
 * conditions. A report may begin with early failures, each under its own magic line, which
 * read_child_report takes off before it decodes the record. Malformed or truncated input gives
 * nullopt rather than a partly filled record.
 */
#include "runner/case_record.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace runner {

namespace {

constexpr std::string_view magic = "testrun-record 3\n";
constexpr std::string_view failure_magic = "testrun-failure 1\n";

// The length prefix lets a field hold colons, newlines or null bytes without escaping: "a:b"
// becomes "3:a:b", and an empty field "0:".
void put(std::string& out, std::string_view field) {
    out += std::to_string(field.size());
    out += ':';
    out += field;
}

// Numbers travel as decimal text inside an ordinary field, so 42 becomes "2:42".
void put(std::string& out, long long number) { put(out, std::to_string(number)); }

// As the double's bit pattern, which reads back as exactly the same value
// (infinities, NaN and negative zero included) without parsing a decimal:
// not every standard library reads floating-point text with from_chars, and
// strtod follows the C locale, which a case may change.
void put_real(std::string& out, double number) {
    // A set sign bit makes the number negative here; Fields::real casts it back to the same
    // unsigned bits.
    put(out, static_cast<long long>(std::bit_cast<std::uint64_t>(number)));
}

// Reads the fields back in the order they were put.
class Fields {
public:
    explicit Fields(std::string_view text) : text_(text) {}

    // Takes the next field off the front of the view. On failure nothing is consumed, so the reads
    // that follow fail as well.
    std::optional<std::string> text() {
        std::size_t colon = text_.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        std::size_t length = 0;
        auto [end, ec] = std::from_chars(text_.data(), text_.data() + colon, length);
        // The length must be digits right up to the colon, and no more than the bytes left.
        // Comparing it with the remainder, instead of adding it to `colon`, keeps a huge length
        // from overflowing: "9:abc" has 3 bytes left and is refused.
        if (ec != std::errc() || end != text_.data() + colon || text_.size() - colon - 1 < length) return std::nullopt;
        std::string field(text_.substr(colon + 1, length));
        text_.remove_prefix(colon + 1 + length);
        return field;
    }

    // A double written by put_real.
    std::optional<double> real() {
        auto bits = number();
        if (!bits) return std::nullopt;
        return std::bit_cast<double>(static_cast<std::uint64_t>(*bits));
    }

    std::optional<long long> number() {
        auto field = text();
        if (!field) return std::nullopt;
        long long value = 0;
        auto [end, ec] = std::from_chars(field->data(), field->data() + field->size(), value);
        // The whole field has to be a number: "12x" is refused, though from_chars alone would
        // accept its first two digits.
        if (ec != std::errc() || end != field->data() + field->size()) return std::nullopt;
        return value;
    }

    bool done() const { return text_.empty(); }
    std::string_view rest() const { return text_; }

private:
    std::string_view text_;
};

long long nanoseconds(Seconds s) { return std::chrono::duration_cast<std::chrono::nanoseconds>(s).count(); }
Seconds seconds(long long ns) { return std::chrono::duration<double>(std::chrono::nanoseconds(ns)); }

}  // namespace

std::string encode_record(const CompletedCase& record) {
    std::string out(magic);
    put(out, static_cast<long long>(record.outcome.kind));
    put(out, record.outcome.message);
    put(out, record.elapsed ? 1 : 0);
    // Written even when there is no elapsed time, so the fields after it keep their places; the
    // flag before it tells a missing time from a measured zero.
    put(out, record.elapsed ? nanoseconds(*record.elapsed) : 0);
    put(out, nanoseconds(record.duration));
    put(out, record.failure ? 1 : 0);
    if (record.failure) {
        put(out, record.failure->type);
        put(out, record.failure->message);
        put(out, record.failure->block);
        put(out, record.failure->block_in_output ? 1 : 0);
        // The count goes ahead of the blocks so that the decoder knows where they stop and the
        // bench flag begins.
        put(out, static_cast<long long>(record.failure->later_blocks.size()));
        for (const std::string& block : record.failure->later_blocks) put(out, block);
    }
    put(out, record.bench ? 1 : 0);
    if (record.bench) {
        put_real(out, record.bench->median_ns);
        put_real(out, record.bench->deviation_ns);
        put_real(out, record.bench->mib_per_second);
        put(out, static_cast<long long>(record.bench->iterations));
        put(out, static_cast<long long>(record.bench->samples));
        put_real(out, record.bench->total_seconds);
    }
    return out;
}

std::optional<CompletedCase> decode_record(std::string_view bytes, const TestCase& desc) {
    if (!bytes.starts_with(magic)) return std::nullopt;
    Fields fields(bytes.substr(magic.size()));
    CompletedCase record{&desc, {}, std::nullopt, {}};
    // All the leading fields are read before any is checked. That is harmless, since a failed read
    // yields nullopt and none is dereferenced until the test below has passed.
    auto kind = fields.number();
    auto message = fields.text();
    auto timed = fields.number();
    auto elapsed = fields.number();
    auto duration = fields.number();
    auto failed = fields.number();
    // The upper bound relies on `bench` being the last enumerator of Outcome::Kind; a kind added
    // after it would be refused here.
    if (!kind || *kind < 0 || *kind > static_cast<long long>(Outcome::Kind::bench) || !message || !timed || !elapsed ||
        !duration || !failed)
        return std::nullopt;
    record.outcome = {static_cast<Outcome::Kind>(*kind), std::move(*message)};
    if (*timed) record.elapsed = seconds(*elapsed);
    record.duration = seconds(*duration);
    if (*failed) {
        auto type = fields.text();
        auto failure_message = fields.text();
        auto block = fields.text();
        auto in_output = fields.number();
        auto later = fields.number();
        if (!type || !failure_message || !block || !in_output || !later || *later < 0) return std::nullopt;
        record.failure = FailureDetail{std::move(*type), std::move(*failure_message), std::move(*block), *in_output != 0};
        // The blocks are read one at a time and nothing is reserved from the count, so a count
        // larger than the data ends at the first missing block.
        for (long long i = 0; i < *later; ++i) {
            auto later_block = fields.text();
            if (!later_block) return std::nullopt;
            record.failure->later_blocks.push_back(std::move(*later_block));
        }
    }
    auto measured = fields.number();
    if (!measured) return std::nullopt;
    if (*measured) {
        auto median = fields.real();
        auto deviation = fields.real();
        auto throughput = fields.real();
        auto iterations = fields.number();
        auto samples = fields.number();
        auto total = fields.real();
        if (!median || !deviation || !throughput || !iterations || *iterations < 0 || !samples || *samples < 0 || !total)
            return std::nullopt;
        record.bench = BenchFigures{*median, *deviation, *throughput, static_cast<std::uint64_t>(*iterations),
                                    static_cast<std::size_t>(*samples), *total};
    }
    // Bytes left over mean that this is not exactly one record.
    if (!fields.done()) return std::nullopt;
    return record;
}

std::string encode_early_failure(const RecordedFailure& failure) {
    std::string out(failure_magic);
    put(out, failure.type);
    // An exception without text is reported by its type's name, in the wording count_for_the_run
    // also uses.
    put(out, failure.is_text ? failure.text : "exception of type `" + failure.text + "`");
    put(out, failure.block);
    return out;
}

ChildReport read_child_report(std::string_view bytes, const TestCase& desc) {
    ChildReport report;
    // The two magic lines differ, so the loop stops at the record or at the end of the bytes. With
    // two failures and then a record, it runs twice and leaves the record for decode_record.
    while (bytes.starts_with(failure_magic)) {
        Fields fields(bytes.substr(failure_magic.size()));
        auto type = fields.text();
        auto message = fields.text();
        auto block = fields.text();
        // A failure cut short: the process ended while it wrote it.
        if (!type || !message || !block) return report;
        report.early_failures.push_back(FailureDetail{std::move(*type), std::move(*message), std::move(*block), false});
        // Moves past the failure just read, to the next magic line if there is one.
        bytes = fields.rest();
    }
    report.record = decode_record(bytes, desc);
    return report;
}

}  // namespace runner
