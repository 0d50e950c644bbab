// The window's icon, decoded from the packaged PNG images.
#include "window_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

// Any failure (no loader, bad data, not 8-bit RGB) gives `nullopt`. The pixbuf from
// `gdk_pixbuf_loader_get_pixbuf` belongs to the loader and is released with it; only the copy from
// `gdk_pixbuf_add_alpha` is unreffed.
std::optional<IconImage> decode_png(std::span<const uint8_t> png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) return std::nullopt;
    const bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) != FALSE;
    // Closed in every case: the loader insists on it before it is released.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
    std::optional<IconImage> image;
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf != nullptr && gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
        gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
        // Without an alpha channel every pixel is opaque.
        GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
        if (rgba != nullptr) {
            IconImage out;
            out.width = gdk_pixbuf_get_width(rgba);
            out.height = gdk_pixbuf_get_height(rgba);
            // Rows are packed without padding although the pixbuf's stride may be wider: a
            // 48-pixel-wide image gives 192 bytes a row whatever the stride.
            const auto row = static_cast<size_t>(out.width) * 4;
            const auto stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(rgba));
            const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
            out.rgba.resize(row * static_cast<size_t>(out.height));
            for (size_t y = 0; y < static_cast<size_t>(out.height); ++y)
                std::memcpy(out.rgba.data() + y * row, pixels + y * stride, row);
            image = std::move(out);
            g_object_unref(rgba);
        }
    }
    g_object_unref(loader);
    return image;
}

// All or nothing: one image that fails to decode gives an empty list rather than a partial set.
std::vector<IconImage> window_icon_images() {
    std::vector<IconImage> images;
    for (const std::span<const uint8_t> png : packaged_icon_pngs()) {
        std::optional<IconImage> image = decode_png(png);
        if (!image) return {};
        images.push_back(std::move(*image));
    }
    return images;
}
