#pragma once
// The application's managed state: the maintenance flag, read by the launch command and set
// by the page.

#include <mutex>

#include "common/result.h"

namespace kestran {

inline constexpr const char* POISONED_LOCK_TEXT = "poisoned lock: another task failed inside";

class AppState {
  public:
    Result<void> set_maintenance(bool active);
    Result<bool> maintenance() const;

    // A holder that failed while holding the lock leaves it poisoned for every later user.
    void poison();

  private:
    mutable std::mutex mutex_;
    bool maintenance_ = false;
    bool poisoned_ = false;
};

}  // namespace kestran
