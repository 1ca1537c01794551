#pragma once
// What `spptool mod info` and `mod render` do with a module, for the other commands: the
// reader's own player, run without a sound device.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "music/song_end.h"

namespace kalmir::tools {

// Loads the module into a player as at program start, at the reader's mix rate. Throws
// std::runtime_error naming `path` when the reader would not play it.
void loadIntoFreshPlayer(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The module's title (its first 20 bytes up to a NUL), in UTF-8.
std::string titleOf(const std::vector<std::uint8_t>& bytes);

// One pass of the song on the loaded player, after startPlayback: the samples until the
// sequencer stops (its last row sounded) or comes back to a position and row it has played,
// at most 10 minutes (then `end` is still Playing). The player is put back as it was.
struct SongLength {
    std::uint32_t samples = 0;
    SongEnd end = SongEnd::Playing;
    std::uint8_t loopPosition = 0, loopRow = 0;
};
SongLength songLength();

// The faded tail after the song in a render of its own length.
inline constexpr std::uint32_t kSongFadeSeconds = 2;

// The 11,025 Hz 8-bit samples of `seconds`, or by default of one pass of the song (songLength)
// and two seconds more faded out, mixed as the Sound Blaster gets them or as the PC speaker
// makes of them.
std::vector<std::uint8_t> renderModule(const std::string& path, const std::vector<std::uint8_t>& bytes,
                                       std::optional<std::uint32_t> seconds, bool speaker);

}  // namespace kalmir::tools
