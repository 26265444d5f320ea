// Images the page builds from RGBA pixels (the unread dot), held as resources.
#include "core_plugin.hpp"

namespace orv::plugins::core {
namespace {

// Bounds the allocation and the arithmetic below: at most 4096 * 4096 * 4 = 67108864 bytes, far
// from overflowing 64 bits, and each side fits the 32-bit field it is cast to.
constexpr std::uint64_t max_side = 4096;

// Checks everything before the image is added to the resources, so a refused call leaves nothing
// for the page to close.
fw::result<fw::response> new_image(const fw::request& r) {
    auto width = whole_number(r, "width", max_side);
    if (!width) return std::unexpected(width.error());
    auto height = whole_number(r, "height", max_side);
    if (!height) return std::unexpected(height.error());
    if (*width == 0 || *height == 0)
        return fw::fail(fw::errors::invalid_args(r.command, "width", "an image has at least one pixel"));
    // The arguments are known to be an object here, because reading the width has already
    // succeeded.
    const auto it = r.args.find("rgba");
    if (it == r.args.end() || !it->is_array())
        return fw::fail(fw::errors::invalid_args(r.command, "rgba", "expected an array of bytes"));
    const std::uint64_t expected = *width * *height * 4;
    // Four values per pixel: a 2 by 3 image needs exactly 24. Checking the count first keeps a
    // wrong array from being walked at all.
    if (it->size() != expected)
        return fw::fail(fw::errors::invalid_args(
            r.command, "rgba", "expected " + std::to_string(expected) + " values, got " + std::to_string(it->size())));
    fw::rgba_image image{.width = static_cast<std::uint32_t>(*width),
                         .height = static_cast<std::uint32_t>(*height),
                         .pixels = {}};
    image.pixels.reserve(expected);
    for (const auto& v : *it) {
        // Strict decoding again, so 1.5 or 256 fails the whole call instead of being rounded or
        // wrapped into a byte.
        const auto byte = as_whole_number(v);
        if (!byte || *byte > 255)
            return fw::fail(fw::errors::invalid_args(r.command, "rgba", "every value must be a whole number 0 to 255"));
        image.pixels.push_back(static_cast<std::uint8_t>(*byte));
    }
    return fw::json(app_of(r).resources().add(std::make_shared<image_resource>(std::move(image))));
}

}  // namespace

handlers image_commands() { return {{"new", fw::sync(new_image)}}; }

}  // namespace orv::plugins::core
