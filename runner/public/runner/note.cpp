#include "runner/note.h"

#include "runner/case_context.h"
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
    std::vector<std::string> notes;
    if (const CaseContext* context = current_case()) notes = context->carried_notes;
    std::vector<const ScopedNote*> live;
    for (const ScopedNote* note = ScopedNote::innermost(); note; note = note->outer()) live.push_back(note);
    for (auto note = live.rbegin(); note != live.rend(); ++note) notes.push_back((*note)->text());
    making_notes = false;
    return notes;
}

}  // namespace runner
