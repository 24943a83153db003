#include "runner/death.h"

#include "platform/process_end.h"
#include "runner/text.h"

namespace runner {

namespace {

bool ended_as_expected(const ExpectedDeath& expected, const platform::SpawnResult& ended) {
    switch (expected.kind) {
    case ExpectedDeath::Kind::exit_status: return platform::exited_with(ended, expected.code);
    case ExpectedDeath::Kind::signal: return platform::ended_by_signal(ended, static_cast<int>(expected.code));
    case ExpectedDeath::Kind::exception_code: return platform::ended_by_exception(ended, expected.code);
    case ExpectedDeath::Kind::none: break;
    }
    return false;
}

// "exited with status 0", "was killed by signal 11 (SIGSEGV)".
std::string what_it_did(const platform::SpawnResult& ended) {
    return (platform::abnormal_end(ended) ? "was " : "") + platform::end_text(ended);
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

CompletedCase failed(CompletedCase record, std::string message) {
    record.outcome = {Outcome::Kind::fail_with_message, message};
    record.failure = FailureDetail{"expected death", message, message, false};
    return record;
}

}  // namespace

std::string expected_death_text(const ExpectedDeath& expected) {
    std::string text;
    switch (expected.kind) {
    case ExpectedDeath::Kind::exit_status: text = "to exit with status " + std::to_string(expected.code); break;
    case ExpectedDeath::Kind::signal: text = "to be " + platform::signal_end_text(static_cast<int>(expected.code)); break;
    case ExpectedDeath::Kind::exception_code: text = "to be " + platform::exception_end_text(expected.code); break;
    case ExpectedDeath::Kind::none: text = "to end"; break;
    }
    if (!expected.output.empty()) text += " with " + quoted(expected.output) + " in its output";
    return text;
}

CompletedCase judge_death(const TestCase& desc, std::optional<CompletedCase> reported,
                          const std::vector<FailureDetail>& early_failures, bool lingered,
                          const platform::SpawnResult& ended) {
    const ExpectedDeath& expected = desc.expected_death;
    const std::string expectation = "expected the case's process " + expected_death_text(expected);
    if (reported) {
        CompletedCase record = std::move(*reported);
        record.desc = &desc;
        if (record.outcome.kind == Outcome::Kind::ignored) return record;
        if (!record.outcome.is_failure())
            return failed(std::move(record), expectation + "; the case returned, and its process " +
                                                 (lingered ? std::string("did not exit") : what_it_did(ended)));
        // The case's own failure says most: its detail stays, its message
        // leads the new one.
        std::string message = record.failure ? record.failure->message : record.outcome.message;
        if (message.empty()) message = "the case failed";
        record.outcome = {Outcome::Kind::fail_with_message, expectation + "; the case failed first: " + first_line(message)};
        if (!record.failure) record.failure = FailureDetail{"expected death", record.outcome.message, record.outcome.message, false};
        return record;
    }
    CompletedCase record{&desc, {}, std::nullopt, {}};
    // A failure that did not stop the case fails it, however its process
    // ended after.
    if (!early_failures.empty()) {
        const FailureDetail& first = early_failures.front();
        record.outcome = {Outcome::Kind::fail_with_message, expectation + "; the case failed first: " + first_line(first.message)};
        record.failure = first;
        for (std::size_t i = 1; i < early_failures.size(); ++i) record.failure->later_blocks.push_back(early_failures[i].block);
        return record;
    }
    if (!ended_as_expected(expected, ended)) return failed(std::move(record), expectation + "; it " + what_it_did(ended));
    if (!expected.output.empty() && ended.stdout_bytes.find(expected.output) == std::string::npos)
        return failed(std::move(record), expectation + "; it " + what_it_did(ended) + ", but " + quoted(expected.output) +
                                             " is not in its output");
    return record;
}

}  // namespace runner
