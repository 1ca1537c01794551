// The headless backend's outputs: screenshots as PNG and the audio stream as WAV.
#include <cstdio>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/screenshot.h"

namespace kalmir::platform::headless {
namespace {

void putLe16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    putLe16(out, value & 0xFFFFu);
    putLe16(out, value >> 16);
}

void putTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

bool writeScreenshot(const std::filesystem::path& path,
                     std::span<const std::uint8_t, kFramebufferBytes> framebuffer,
                     std::span<const std::uint8_t, kDacBytes> dac, std::string& error) {
    return writeScreenshotFile(path, framebuffer, dac, true, error);
}

std::vector<std::uint8_t> wavHeader(std::uint32_t dataBytes) {
    std::vector<std::uint8_t> header;
    header.reserve(44);
    putTag(header, "RIFF");
    putLe32(header, 36 + dataBytes + (dataBytes & 1u));  // an odd data chunk is followed by a pad byte
    putTag(header, "WAVE");
    putTag(header, "fmt ");
    putLe32(header, 16);
    putLe16(header, 1);           // PCM
    putLe16(header, 1);           // mono
    putLe32(header, kAudioRate);  // samples per second
    putLe32(header, kAudioRate);  // bytes per second
    putLe16(header, 1);           // bytes per sample frame
    putLe16(header, 8);           // bits per sample
    putTag(header, "data");
    putLe32(header, dataBytes);
    return header;
}

}  // namespace kalmir::platform::headless
