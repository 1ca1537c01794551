// The headless backend's screenshots as PNG (the WAV capture is runtime/wav).
#include "platform/headless/headless.h"
#include "platform/screenshot.h"

namespace kalmir::platform::headless {

bool writeScreenshot(const std::filesystem::path& path,
                     std::span<const std::uint8_t, kFramebufferBytes> framebuffer,
                     std::span<const std::uint8_t, kDacBytes> dac, std::string& error) {
    return writeScreenshotFile(path, framebuffer, dac, true, error);
}

}  // namespace kalmir::platform::headless
