#pragma once
// Hands an address to the system's default handler.

#include <string>

#include "common/result.h"

namespace kestran::shell::win32 {

// Only http, https, mailto and tel addresses; anything else is refused without reaching the
// shell, which would run a program or open a file for it.
Result<void> open_url(const std::string& url);

}  // namespace kestran::shell::win32
