/*
 * Guards both flags with one mutex; once poison() has run, setting or reading the maintenance flag
 * fails, and nothing here lifts that state.
 */
#include "lib/app_state.h"

namespace kestran {

Result<void> AppState::set_maintenance(bool active) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return fail(POISONED_LOCK_TEXT);
    maintenance_ = active;
    return {};
}

Result<bool> AppState::maintenance() const {
    std::lock_guard lock(mutex_);
    if (poisoned_) return fail(POISONED_LOCK_TEXT);
    return maintenance_;
}

void AppState::poison() {
    std::lock_guard lock(mutex_);
    poisoned_ = true;
}

}  // namespace kestran
