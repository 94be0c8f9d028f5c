#pragma once
// Ending the launcher's own process.

namespace kestran::platform {

// Ends the process at once with `code`: no destructors of statics, no exit handlers, and the
// other threads (a download or an install in progress) end with it. Flush the streams first.
[[noreturn]] void exit_process_now(int code);

}  // namespace kestran::platform
