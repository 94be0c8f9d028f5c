#include <pthread.h>

#include <atomic>

#include "platform/thread.h"

namespace kestran::platform {

namespace {

std::atomic<bool> forked_child{false};

// Registered before main, so that every later fork marks its child.
const int registered = pthread_atfork(nullptr, nullptr, [] { forked_child.store(true); });

}  // namespace

bool in_forked_child() {
    (void)registered;
    return forked_child.load();
}

}  // namespace kestran::platform
