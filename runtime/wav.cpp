#include "runtime/wav.h"

#include <algorithm>

#include "platform/platform.h"

namespace kalmir {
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

std::vector<std::uint8_t> wavHeader(std::uint32_t dataBytes) {
    std::vector<std::uint8_t> header;
    header.reserve(kWavHeaderBytes);
    putTag(header, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 3 samples give 36 + 3 + 1 = 40 in a 48-byte
    // file.
    putLe32(header, 36 + dataBytes + (dataBytes & 1u));  // an odd data chunk is followed by a pad byte
    putTag(header, "WAVE");
    putTag(header, "fmt ");
    putLe32(header, 16);
    putLe16(header, 1);                     // PCM
    putLe16(header, 1);                     // mono
    putLe32(header, platform::kAudioRate);  // samples per second
    putLe32(header, platform::kAudioRate);  // bytes per second
    putLe16(header, 1);                     // bytes per sample frame
    putLe16(header, 8);                     // bits per sample
    putTag(header, "data");
    putLe32(header, dataBytes);
    return header;
}

std::vector<std::uint8_t> wavFile(std::span<const std::uint8_t> samples) {
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(samples.size(), kMaxWavData));
    std::vector<std::uint8_t> file = wavHeader(count);
    file.insert(file.end(), samples.begin(), samples.begin() + count);
    if (count & 1u) file.push_back(0);
    return file;
}

host::HostError openWavCapture(const std::filesystem::path& path, WavCapture& capture) {
    capture = WavCapture{};
    if (const host::HostError error = host::openWriteStream(path, capture.stream, host::SpecialTarget::WriteInto); error != host::HostError::None) return error;
    return updateWavHeader(capture);
}

host::HostError appendWavSamples(WavCapture& capture, std::span<const std::uint8_t> samples) {
    const std::size_t room = kMaxWavData - capture.dataBytes;
    const std::span<const std::uint8_t> taken = samples.first(std::min(samples.size(), room));
    const host::HostError error = host::writeStreamAt(capture.stream, kWavHeaderBytes + std::uint64_t{capture.dataBytes}, taken);
    if (error == host::HostError::None) capture.dataBytes += static_cast<std::uint32_t>(taken.size());
    return error;
}

host::HostError updateWavHeader(WavCapture& capture) {
    return host::writeStreamAt(capture.stream, 0, wavHeader(capture.dataBytes));
}

host::HostError finishWavCapture(WavCapture& capture) {
    if (!capture.open()) return host::HostError::None;
    host::HostError error = host::HostError::None;
    if (capture.dataBytes & 1u) {
        const std::uint8_t pad[1] = {0};
        error = host::writeStreamAt(capture.stream, kWavHeaderBytes + std::uint64_t{capture.dataBytes}, pad);
    }
    if (const host::HostError header = updateWavHeader(capture); error == host::HostError::None) error = header;
    if (const host::HostError closed = host::closeWriteStream(capture.stream); error == host::HostError::None) error = closed;
    capture = WavCapture{};
    return error;
}

}  // namespace kalmir
