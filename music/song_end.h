#pragma once
// Where one pass of a song ends, told by watching the player from outside: before each output
// sample the watch looks at the sequencer and says whether the song is over. The song is over
// when the sequencer has stopped and its last row has sounded one row length, or when it is
// about to play an order position and row it has played before (a song that loops by a
// jump). The player itself plays on as always; renders and `spptool mod info` use the watch.
#include <bitset>
#include <cstdint>

#include "music/player.h"

namespace kalmir {

enum class SongEnd { Playing, Stopped, Looped };

struct SongWatch {
    std::bitset<256 * kRowsPerPattern> played;   // order position × 64 + row, once processed
    std::uint32_t afterStop = 0;                 // samples since the sequencer stopped
    SongEnd end = SongEnd::Playing;
    std::uint8_t loopPosition = 0, loopRow = 0;  // for Looped: where it would play again
};

// To be called before each mixerTick on `state`: Playing while the sample belongs to the song.
SongEnd watchSong(SongWatch& watch, const PlayerState& state);

}  // namespace kalmir
