// Notes that hold for a scope: a failure inside the scope shows them in its
// failure block, outermost first, innermost last.
//
//     NOTE("reading ", path);          // pieces as in CHECK_MSG
//     NOTE_VALUE(attempt);             // "attempt = 3", in the debug form
//     auto note = runner::note("the second pass");
//
// Nothing is formatted while checks pass: a note keeps a reference to what
// makes its text and calls it only when a failure needs it. Notes belong to
// the thread that made them; a runner::thread starts with the notes that
// held where it was started.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "testrun/debug_form.h"

namespace runner {

// A note in force while the object lives. Make it a local variable: notes
// end in the reverse order of their start. Neither copied nor moved.
class ScopedNote {
public:
    // `text` must outlive the note (a literal does).
    explicit ScopedNote(std::string_view text) noexcept : fixed_(text) { push(); }
    explicit ScopedNote(const char* text) noexcept : fixed_(text ? text : "") { push(); }
    // A text made for the note (`base + "..."`) is kept by the note itself:
    // a view of the temporary would outlive it.
    explicit ScopedNote(std::string&& text) noexcept : owned_(std::move(text)), fixed_(owned_) { push(); }

    // `make_text()` gives the note's text when a failure needs it; it must
    // outlive the note.
    template <class MakeText>
        requires std::is_invocable_r_v<std::string, const MakeText&>
    explicit ScopedNote(const MakeText& make_text) noexcept
        : maker_(&make_text), format_([](const void* maker) -> std::string {
              return (*static_cast<const MakeText*>(maker))();
          }) {
        push();
    }

    ~ScopedNote() { innermost_ = outer_; }
    ScopedNote(const ScopedNote&) = delete;
    ScopedNote& operator=(const ScopedNote&) = delete;

    // The note's text, made now.
    std::string text() const { return format_ ? format_(maker_) : std::string(fixed_); }

    // The innermost note in force on the calling thread (null when none),
    // and the note in force around this one.
    static const ScopedNote* innermost() noexcept { return innermost_; }
    const ScopedNote* outer() const noexcept { return outer_; }

private:
    void push() noexcept {
        outer_ = innermost_;
        innermost_ = this;
    }

    std::string owned_;
    std::string_view fixed_;
    const void* maker_ = nullptr;
    std::string (*format_)(const void*) = nullptr;
    const ScopedNote* outer_ = nullptr;

    static inline thread_local const ScopedNote* innermost_ = nullptr;
};

// A note with a fixed text, for `auto note = runner::note("...")`; a text
// made for it (`runner::note(base + " pass")`) is copied into the note.
[[nodiscard]] inline ScopedNote note(std::string_view text) noexcept { return ScopedNote(text); }
[[nodiscard]] inline ScopedNote note(const char* text) noexcept { return ScopedNote(text); }
[[nodiscard]] inline ScopedNote note(std::string&& text) noexcept { return ScopedNote(std::move(text)); }

}  // namespace runner

#define RUNNER_JOIN_(a, b) a##b
#define RUNNER_NAME_(prefix, number) RUNNER_JOIN_(prefix, number)

// A note made of pieces (as CHECK_MSG's message) for the rest of the scope.
#define TESTRUN_NOTE(...) RUNNER_NOTE_(__COUNTER__, [&] { return ::runner::concat(__VA_ARGS__); })

// A note "name = value" with the value in its debug form, read when a
// failure needs it (so it shows the value at the failure).
#define TESTRUN_NOTE_VALUE(value) \
    RUNNER_NOTE_(__COUNTER__, [&] { return std::string(#value " = ") + ::runner::debug_form(value); })

// The note's maker and the note, under names of their own however many
// notes stand on one line.
#define RUNNER_NOTE_(number, make_text)                                \
    const auto RUNNER_NAME_(runner_note_text_, number) = make_text;    \
    const ::runner::ScopedNote RUNNER_NAME_(runner_note_, number)(RUNNER_NAME_(runner_note_text_, number))

// The short names, unless the file asks for the prefixed ones alone
// (TESTRUN_NO_SHORT_NAMES, as for the checks).
#if !defined(TESTRUN_NO_SHORT_NAMES)
#define NOTE(...) TESTRUN_NOTE(__VA_ARGS__)
#define NOTE_VALUE(value) TESTRUN_NOTE_VALUE(value)
#endif
