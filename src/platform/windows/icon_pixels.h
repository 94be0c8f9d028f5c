#pragma once
// The pixels of a loaded icon, for the program icon and for tests with icons of their own.

#include <windows.h>

#include <cstdint>

#include "common/result.h"
#include "platform/window_icon.h"

namespace kestran::platform::win {

// The error carries the system's code: the last error of the failed call, or 0x80070032 for a
// monochrome icon. The icon stays the caller's.
Result<IconPixels, std::uint32_t> icon_pixels(HICON icon, int width, int height);

// Icon `id` of `module` at the system's large-icon size (32 where the system says 0).
Result<IconPixels, std::uint32_t> load_icon_resource(HMODULE module, int id);

}  // namespace kestran::platform::win
