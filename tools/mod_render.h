#pragma once
// What `spptool mod info` and `mod render` do with a module, for the other commands: the
// reader's own player, run without a sound device.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kalmir::tools {

// Loads the module into a player as at program start, at the reader's mix rate. Throws
// std::runtime_error naming `path` when the reader would not play it.
void loadIntoFreshPlayer(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The module's title (its first 20 bytes up to a NUL), in UTF-8.
std::string titleOf(const std::vector<std::uint8_t>& bytes);

// The song's length in samples on the loaded player: one pass, at most 10 minutes.
std::uint32_t songSamples();

// The 11,025 Hz 8-bit samples of `seconds` (default: one pass of the song in whole seconds,
// 1 to 600), mixed as the Sound Blaster gets them or as the PC speaker makes of them.
std::vector<std::uint8_t> renderModule(const std::string& path, const std::vector<std::uint8_t>& bytes,
                                       std::optional<std::uint32_t> seconds, bool speaker);

}  // namespace kalmir::tools
