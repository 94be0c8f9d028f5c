/*
 * Decodes the PNG compiled into the program into tightly packed RGBA rows with gdk-pixbuf. The
 * bytes pass through a loader restricted to PNG, gain an alpha channel if the image has none, and
 * are copied row by row. A failed load or an unexpected pixel layout gives nullopt.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string_view>

#include "platform/window_icon.h"

namespace kestran {
// The program icon's PNG, compiled in by the build.
std::string_view program_icon_png();
}  // namespace kestran

namespace kestran::platform {

std::optional<IconPixels> load_program_icon() {
    const std::string_view png = program_icon_png();
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) return std::nullopt;
    // Closing tells the loader that the data is complete, and it fails on an image it could not
    // finish decoding.
    const bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr);
    // Borrowed from the loader, so the loader is released only after the pixels are copied.
    GdkPixbuf* pixbuf = written ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::optional<IconPixels> out;
    if (pixbuf != nullptr && gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
        gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
        // Either branch yields a reference of our own, so the single unref below fits both.
        GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf)
                              ? g_object_ref(pixbuf)
                              : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
        IconPixels icon;
        icon.width = static_cast<unsigned>(gdk_pixbuf_get_width(rgba));
        icon.height = static_cast<unsigned>(gdk_pixbuf_get_height(rgba));
        const int stride = gdk_pixbuf_get_rowstride(rgba);
        const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
        icon.rgba.reserve(static_cast<std::size_t>(icon.width) * icon.height * 4);
        for (unsigned y = 0; y < icon.height; ++y) {
            // Rows may carry padding, so they start a stride apart while only width * 4 bytes of
            // each are copied.
            const guchar* row = pixels + static_cast<std::size_t>(y) * stride;
            icon.rgba.insert(icon.rgba.end(), row, row + icon.width * 4);
        }
        g_object_unref(rgba);
        out = std::move(icon);
    }
    g_object_unref(loader);
    return out;
}

}  // namespace kestran::platform
