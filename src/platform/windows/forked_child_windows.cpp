/*
 * Answers false, because Windows does not create processes by forking.
 */
#include "platform/thread.h"

namespace kestran::platform {

bool in_forked_child() {
    return false;
}

}  // namespace kestran::platform
