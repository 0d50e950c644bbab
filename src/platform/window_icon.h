// The icon the window system shows for the program's window: the packaged
// icon's images, built into the program and decoded with GdkPixbuf.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// One image, 8-bit red, green, blue and alpha, row by row from the top.
struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
};

// The images, smallest first; none when they cannot be decoded, in which
// case the window goes without an icon.
std::vector<IconImage> window_icon_images();

// Decodes one PNG; none when it is not one.
std::optional<IconImage> decode_png(std::span<const uint8_t> png);

// The PNG files of the packaged icon, as packaging/CMakeLists.txt builds
// them into the program.
std::vector<std::span<const uint8_t>> packaged_icon_pngs();
