#pragma once
// The launcher's start-up: the whole life of the process.

namespace kestran {

// Assembles the application on the shell, runs its event loop and ends the process with the
// loop's exit code. Never returns.
[[noreturn]] void run(int argc, char** argv);

}  // namespace kestran
