/*
 * Ends the whole process, its other threads included, through ExitProcess.
 */
#include "platform/process_exit.h"

#include <windows.h>

namespace kestran::platform {

void exit_process_now(int code) {
    ExitProcess(static_cast<UINT>(code));
}

}  // namespace kestran::platform
