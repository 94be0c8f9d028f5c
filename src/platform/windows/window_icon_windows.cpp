/*
 * Turns the program's own icon into RGBA pixels. The icon is loaded from the module's resources at
 * the system's icon size, its bitmaps are read through GDI as B G R A, missing alpha is filled in
 * from the mask, and the channels are then reordered. Failures inside travel as Windows error
 * codes, which load_program_icon() reduces to nullopt.
 */
#include <windows.h>

#include <vector>

#include "platform/window_icon.h"
#include "platform/windows/icon_pixels.h"

namespace kestran::platform {

namespace win {

namespace {

constexpr int kProgramIconId = 32512;
// Returned by icon_pixels() when the icon has no colour bitmap.
constexpr std::uint32_t kMonochromeError = 0x80070032;

Unexpected<std::uint32_t> last_error() {
    return unexpected(static_cast<std::uint32_t>(::GetLastError()));
}

// 32 bits per pixel, rows top-down, B G R A.
bool read_bitmap(HBITMAP bitmap, int width, int height, std::vector<std::uint8_t>& out) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // negative: top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Rows of 32-bit pixels need no padding, so a 32 by 32 bitmap takes exactly 4096 bytes.
    out.assign(static_cast<std::size_t>(width) * height * 4, 0);
    HDC dc = ::GetDC(nullptr);
    if (dc == nullptr) return false;
    const int lines =
        ::GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), out.data(), &info, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, dc);
    return lines != 0;
}

}  // namespace

Result<IconPixels, std::uint32_t> icon_pixels(HICON icon, int width, int height) {
    ICONINFO parts{};
    if (!::GetIconInfo(icon, &parts)) return last_error();
    // GetIconInfo creates new bitmaps that the caller must delete; this does it on every way out.
    // A return value is built before the destructor runs, so last_error() is read ahead of these
    // deletions.
    struct Release {
        ICONINFO& parts;
        ~Release() {
            if (parts.hbmColor != nullptr) ::DeleteObject(parts.hbmColor);
            if (parts.hbmMask != nullptr) ::DeleteObject(parts.hbmMask);
        }
    } release{parts};
    if (parts.hbmColor == nullptr) return unexpected(kMonochromeError);

    IconPixels image;
    image.width = static_cast<unsigned>(width);
    image.height = static_cast<unsigned>(height);
    if (!read_bitmap(parts.hbmColor, width, height, image.rgba)) return last_error();

    bool has_alpha = false;
    // Alpha is every fourth byte, starting at index 3. One non-zero value is enough to take the
    // icon's alpha as real.
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) {
        if (image.rgba[i] != 0) {
            has_alpha = true;
            break;
        }
    }
    if (!has_alpha) {
        // An icon without alpha is opaque where its mask is black.
        std::vector<std::uint8_t> mask;
        if (parts.hbmMask == nullptr || !read_bitmap(parts.hbmMask, width, height, mask))
            return last_error();
        // The mask is read in the same 32-bit layout, so index i is the same pixel in both
        // buffers: black (0) gives alpha 255, white (255) gives 0.
        for (std::size_t i = 0; i + 3 < image.rgba.size() && i < mask.size(); i += 4)
            image.rgba[i + 3] = mask[i] == 0 ? 255 : 0;
    }
    // Swaps blue and red: 10 20 30 255 becomes 30 20 10 255.
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4)
        std::swap(image.rgba[i], image.rgba[i + 2]);
    return image;
}

Result<IconPixels, std::uint32_t> load_icon_resource(HMODULE module, int id) {
    int width = ::GetSystemMetrics(SM_CXICON);
    int height = ::GetSystemMetrics(SM_CYICON);
    // GetSystemMetrics returns 0 on failure.
    if (width <= 0) width = 32;
    if (height <= 0) height = 32;
    if (module == nullptr) return last_error();
    auto* icon = static_cast<HICON>(
        ::LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, width, height, LR_DEFAULTCOLOR));
    if (icon == nullptr) return last_error();
    // The pixels are copied out before the icon is destroyed. It was loaded without LR_SHARED, so
    // it is ours to destroy.
    auto pixels = icon_pixels(icon, width, height);
    ::DestroyIcon(icon);
    return pixels;
}

}  // namespace win

std::optional<IconPixels> load_program_icon() {
    auto pixels = win::load_icon_resource(::GetModuleHandleW(nullptr), win::kProgramIconId);
    if (!pixels) return std::nullopt;
    return std::move(*pixels);
}

}  // namespace kestran::platform
