#pragma once
// The one screenshot writer of the backends (the headless script's `shot`, the SDL window's
// PrintScreen): rows 0..479 of the framebuffer through the DAC as an RGB PNG, exactly what
// the window shows.
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/display_rgb.h"
#include "platform/platform.h"
#include "platform/png.h"
#include "runtime/host_files.h"

namespace kalmir::platform {

inline std::vector<std::uint8_t> encodeScreenshot(std::span<const std::uint8_t, kFramebufferBytes> framebuffer,
                                                  std::span<const std::uint8_t, kDacBytes> dac) {
    const std::array<std::uint32_t, 256> rgb = dacToRgb(dac);
    std::vector<std::uint8_t> pixels(std::size_t{kScreenWidth} * kScreenHeight * 3);
    for (std::size_t i = 0; i < std::size_t{kScreenWidth} * kScreenHeight; ++i) {
        const std::uint32_t colour = rgb[framebuffer[i]];
        pixels[i * 3] = static_cast<std::uint8_t>(colour >> 16);
        pixels[i * 3 + 1] = static_cast<std::uint8_t>(colour >> 8);
        pixels[i * 3 + 2] = static_cast<std::uint8_t>(colour);
    }
    return encodePng({kScreenWidth, kScreenHeight, PngColour::Rgb, pixels, {}});
}

// Writes the screenshot to `path`, replacing a file there. False with a reason in `error`.
inline bool writeScreenshotFile(const std::filesystem::path& path,
                                std::span<const std::uint8_t, kFramebufferBytes> framebuffer,
                                std::span<const std::uint8_t, kDacBytes> dac, std::string& error) {
    std::vector<std::uint8_t> png;
    try {
        png = encodeScreenshot(framebuffer, dac);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    const host::HostError e = host::writeFileAtomically(path, png, host::SpecialTarget::WriteInto);
    if (e != host::HostError::None) error = host::errorText(e);
    return e == host::HostError::None;
}

}  // namespace kalmir::platform
