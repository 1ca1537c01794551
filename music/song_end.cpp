#include "music/song_end.h"

#include <algorithm>

namespace kalmir {

SongEnd watchSong(SongWatch& watch, const PlayerState& state) {
    if (watch.end != SongEnd::Playing) return watch.end;
    if (state.currentPattern == kStopped) {
        // The last row sounds one row length in all, counting the sample it was processed in
        // (a row of length 0 lasts one sample, like every row at speed 0).
        if (watch.afterStop + 1 >= std::max<std::uint32_t>(state.rowLength, 1)) {
            watch.end = SongEnd::Stopped;
        } else {
            ++watch.afterStop;
        }
        return watch.end;
    }
    // mixerTick processes a row in this sample when the counter reaches the row length.
    if (std::uint32_t{state.rowCounter} + 1 < state.rowLength) return SongEnd::Playing;
    const std::size_t key = std::size_t{state.orderPosition} * kRowsPerPattern + std::min<std::size_t>(state.row, kLastRow);
    if (watch.played.test(key)) {
        watch.end = SongEnd::Looped;
        watch.loopPosition = state.orderPosition;
        watch.loopRow = state.row;
        return watch.end;
    }
    watch.played.set(key);
    return SongEnd::Playing;
}

}  // namespace kalmir
