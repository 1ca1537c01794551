// The song watch: where one pass of a song ends, told from outside the player, which plays on
// sample for sample as it does unwatched.
#include "music/song_end.h"

#include <gtest/gtest.h>

#include <vector>

#include "music/mod_loader.h"
#include "music/player.h"
#include "music/sound_output.h"
#include "tests/music/mod_builder.h"

namespace kalmir {
namespace {

using test::ModBuilder;

constexpr std::size_t kSamples = 200'000;

void load(const ModBuilder& mod) {
    resetPlayer();
    resetSoundOutput();
    prepareMixRate(11025);
    const auto bytes = mod.bytes();
    ASSERT_EQ(loadModuleBytes(bytes, "TEST.MOD", 0xFFFFFFFFu), ModResult::Loaded);
    startPlayback();
}

// Pattern 1 once, a looped note at row 0 that sounds on after the song.
ModBuilder oneNoteSong() {
    ModBuilder mod;
    mod.orders = {1};
    mod.setPatterns(2);
    mod.samples[0] = {100, 64, 10, 50, std::vector<std::uint8_t>(200, 0x7F)};
    mod.put(1, 0, 0, {1, 214, 0, 0});
    return mod;
}

struct Watched {
    std::vector<std::uint8_t> samples;
    std::size_t end = 0;   // the first sample the watch says is past the song
    SongWatch watch;
};

Watched play(const ModBuilder& mod, bool watched) {
    load(mod);
    Watched w;
    for (std::size_t i = 0; i < kSamples; ++i) {
        if (watched && watchSong(w.watch, player) != SongEnd::Playing && w.end == 0) w.end = i;
        w.samples.push_back(mixerTick());
    }
    return w;
}

TEST(SongWatch, ThePlayerPlaysOnAsUnwatched) {
    ModBuilder looping = oneNoteSong();
    looping.put(1, 15, 2, {0, 0, 0x0B, 0x00});
    for (const ModBuilder& mod : {oneNoteSong(), looping}) {
        const Watched with = play(mod, true), without = play(mod, false);
        EXPECT_EQ(with.samples, without.samples);
        EXPECT_GT(with.end, 0u);
    }
}

TEST(SongWatch, EndsWhereTheSequencerStopsOrComesBack) {
    // Stopped: the silent first row (1,322 samples) and 64 rows of 1,323, the last one whole.
    const Watched stopped = play(oneNoteSong(), true);
    EXPECT_EQ(stopped.end, 1'322u + 64u * 1'323u);
    EXPECT_EQ(stopped.watch.end, SongEnd::Stopped);
    EXPECT_EQ(stopped.samples[stopped.end + 5000], 51);   // the looped note sounds on

    // A jump back to order 0 at row 15: the sample that would play row 0 again ends it.
    ModBuilder looping = oneNoteSong();
    looping.put(1, 15, 2, {0, 0, 0x0B, 0x00});
    const Watched looped = play(looping, true);
    EXPECT_EQ(looped.end, 1'322u + 16u * 1'323u);
    EXPECT_EQ(looped.watch.end, SongEnd::Looped);
    EXPECT_EQ(looped.watch.loopPosition, 0);
    EXPECT_EQ(looped.watch.loopRow, 0);

    // A break to row 32 of the next order, which is the same pattern: rows 32.. of order 1 are
    // new positions, so the song ends only when order 1 is over (the sequencer stops).
    ModBuilder twice = oneNoteSong();
    twice.orders = {1, 1};
    twice.put(1, 3, 1, {0, 0, 0x0D, 0x32});
    const Watched broken = play(twice, true);
    EXPECT_EQ(broken.end, 1'322u + 4u * 1'323u + 32u * 1'323u);
    EXPECT_EQ(broken.watch.end, SongEnd::Stopped);
}

}  // namespace
}  // namespace kalmir
