#include "testrun/note.h"

#include <exception>

#include "runner/case_context.h"
#include "testrun/check.h"
#include "runner/notes_in_scope.h"

namespace runner {

namespace {

// A note whose text fails a check of its own must not be asked again for
// that failure's block.
thread_local bool making_notes = false;

}  // namespace

std::vector<std::string> notes_in_scope() {
    if (making_notes) return {};
    making_notes = true;
    struct Made {
        ~Made() { making_notes = false; }
    } made;
    std::vector<std::string> notes;
    if (const CaseContext* context = current_case()) notes = context->carried_notes;
    std::vector<const ScopedNote*> live;
    for (const ScopedNote* note = ScopedNote::innermost(); note; note = note->outer()) live.push_back(note);
    for (auto note = live.rbegin(); note != live.rend(); ++note) {
        // A note whose text cannot be made says so in its place; the
        // failure that asked for it is recorded all the same.
        try {
            notes.push_back((*note)->text());
        } catch (...) {
            // The unwinding of a thread that ends itself must go on, or the
            // process aborts.
            if (!std::current_exception()) throw;
            notes.push_back("<the note threw " + current_exception_text() + ">");
        }
    }
    return notes;
}

}  // namespace runner
