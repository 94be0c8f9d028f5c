/*
 * Ends the process at once, without atexit handlers, static destructors or flushing stdio buffers.
 */
#include "platform/process_exit.h"

#include <unistd.h>

namespace kestran::platform {

void exit_process_now(int code) {
    _exit(code);
}

}  // namespace kestran::platform
