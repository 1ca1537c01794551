#pragma once
// WAV files of the reader's audio stream: 8-bit unsigned mono PCM at 11,025 Hz. The one writer
// of them, for the headless backend's capture and for spptool mod render.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "runtime/host_files.h"

namespace kalmir {

inline constexpr std::uint32_t kWavHeaderBytes = 44;
// Samples a capture stops taking, well before the 32-bit sizes of the format overflow.
inline constexpr std::uint32_t kMaxWavData = 0xFFFF'0000u;

// The 44-byte header of a file holding `dataBytes` samples (an odd count is followed in the file
// by one pad byte, which the RIFF size includes).
std::vector<std::uint8_t> wavHeader(std::uint32_t dataBytes);

// A whole file: header, samples, pad byte. At most kMaxWavData samples are taken.
std::vector<std::uint8_t> wavFile(std::span<const std::uint8_t> samples);

// A capture that grows while the program runs: the file is in place from the start and its
// header is kept valid as it grows (a special output, such as a FIFO, gets the header of an
// empty file once: it cannot seek back to it).
struct WavCapture {
    host::WriteStream stream;
    std::uint32_t dataBytes = 0;
    bool open() const { return stream.open(); }
};

// Claims `path` (host::openWriteStream; a device, FIFO or socket there is written into) and
// writes the header of an empty file.
host::HostError openWavCapture(const std::filesystem::path& path, WavCapture& capture);

// Appends samples (none past kMaxWavData).
host::HostError appendWavSamples(WavCapture& capture, std::span<const std::uint8_t> samples);

// Writes the header for the samples so far (so the file is valid if the program dies).
host::HostError updateWavHeader(WavCapture& capture);

// Adds the pad byte of an odd count, the final header, and closes the file.
host::HostError finishWavCapture(WavCapture& capture);

}  // namespace kalmir
