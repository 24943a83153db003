#include "runner/thread_lineage.h"

#include <new>

#include "runner/case_context.h"
#include "platform/thread_creation.h"

namespace runner {

namespace {

thread_local std::shared_ptr<CaseState> lineage;

// On the creating thread: its own case, else the case it was made for, else
// the case that runs alone now.
void* capture() noexcept {
    std::shared_ptr<CaseState> owner;
    if (const CaseContext* context = current_case(); context && context->state) owner = context->state;
    else if (lineage) owner = lineage;
    else owner = the_only_case_in_flight();
    if (!owner) return nullptr;
    return new (std::nothrow) std::shared_ptr<CaseState>(std::move(owner));
}

void adopt(void* inherited) noexcept {
    auto* owner = static_cast<std::shared_ptr<CaseState>*>(inherited);
    if (!owner) return;
    lineage = std::move(*owner);
    delete owner;
}

void discard(void* inherited) noexcept { delete static_cast<std::shared_ptr<CaseState>*>(inherited); }

}  // namespace

void watch_thread_lineage() noexcept {
    static const platform::ThreadInheritance hooks{&capture, &adopt, &discard};
    platform::inherit_into_new_threads(hooks);
}

std::shared_ptr<CaseState> case_of_thread_lineage() noexcept { return lineage; }

}  // namespace runner
