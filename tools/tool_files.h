#pragma once
// The tools' files: every source is read and every output written through runtime/host_files,
// with failures as one-line std::runtime_error messages that name the file (printably).
//
// A source must be a regular file (a FIFO, device or folder is refused at once) no larger than
// what its format can hold, judged from its size before anything is read.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/host_files.h"

namespace kalmir::tools {

// What a source may hold at most, by what it becomes.
// A "Files" archive, and so any member of it: 32-bit offsets and sizes.
inline constexpr std::uint64_t kMaxArchiveBytes = 0xFFFF'FFFFu;
// A text source (article, manifest, GIMP palette): far above the largest article (493 lines
// of 255 bytes) or menu with their markup.
inline constexpr std::uint64_t kMaxTextSourceBytes = 16u * 1024u * 1024u;
// A PNG: one of kMaxPngPixels (16 M) 8-bit pixels stored without compression is a little over
// 16 MB; four times that leaves room for any ancillary chunks.
inline constexpr std::uint64_t kMaxPngBytes = 64u * 1024u * 1024u;
// A PSF font, plain or gzip'd: 512 glyphs of 32 × 32 pixels with a Unicode table stay below
// 1 MB.
inline constexpr std::uint64_t kMaxFontSourceBytes = 8u * 1024u * 1024u;

// The bytes of `path`, a regular file of at most `maxBytes` bytes; `what` names what it is for
// in the message of a file too large ("a module", "an archive").
std::vector<std::uint8_t> readSourceFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                                         std::string_view what);

// Why `path` cannot be a source of at most `maxBytes` bytes (empty when it can), from its type
// and size alone; `size` gets the size when it can.
std::string sourceProblem(const std::filesystem::path& path, std::uint64_t maxBytes, std::string_view what,
                          std::uint64_t* size = nullptr);

// Writes one output file (a new file renamed over the name; a link there is replaced).
void writeOutputFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);  // "-": standard output

struct OutputFile {
    std::filesystem::path path;
    std::vector<std::uint8_t> bytes;
};

// Writes every output or none: when one cannot be put in place, the others are as they were.
void writeOutputFiles(std::span<const OutputFile> files);

// A resource file of at most `maxBytes` bytes.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path, std::uint64_t maxBytes = kMaxArchiveBytes);
// Writes `bytes` to standard output (for "-o -"); a failed write throws with the system's reason.
void writeStandardOutput(std::span<const std::uint8_t> bytes);

// Why an output could not be written, in a few words.
std::string writeProblem(host::HostError error);

// The most a terminal line of the tools carries, cut with "..." past it.
inline constexpr std::size_t kMaxTerminalLineBytes = 4096;

// `text` fit for a terminal: every byte that came from an issue or an archive goes through
// host::printableName (control bytes, C1 controls, malformed UTF-8 as \xHH).
std::string terminalLine(std::string_view text);

// How many columns `text` (printable UTF-8, as terminalLine gives it) takes: one per character.
std::size_t shownWidth(std::string_view text);

// `text` escaped and followed by a newline, on standard output or `stream`.
void printLine(std::string_view text);
void printLine(std::FILE* stream, std::string_view text);

// A path fit for a one-line message.
std::string shownPath(const std::filesystem::path& path);

// The message for a source (`name`, as shown) larger than `what` can be.
std::string tooLargeMessage(const std::string& name, std::uint64_t maxBytes, std::string_view what);

}  // namespace kalmir::tools
