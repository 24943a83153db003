// The notes a failure shows: those that held where the calling thread was
// started (a thread that carries a case), then its own, outermost first.
#pragma once

#include <string>
#include <vector>

namespace runner {

// Each note's text, made now. A note whose text fails a check of its own
// gets no notes for that failure; one whose text throws is
// "<the note threw TYPE: \"WHAT\">" in its place.
std::vector<std::string> notes_in_scope();

}  // namespace runner
