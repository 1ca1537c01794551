// The sequencer and the mixer against values worked out from the rules by hand: a 16.16
// step from the period, rows every rowLength samples, contributions b div (63 div volume),
// the sum of four channels divided by 5.
#include "music/player.h"

#include <gtest/gtest.h>

#include <vector>

#include "music/mod_loader.h"
#include "music/sound_output.h"
#include "tests/music/mod_builder.h"

namespace kalmir {
namespace {

using test::ModBuilder;
using test::ModCell;

class Player : public ::testing::Test {
protected:
    void SetUp() override {
        resetPlayer();
        resetSoundOutput();
        prepareMixRate(11025);
    }

    // Loads `mod`, whose song is pattern 1 (an order table of a lone 0 would be all end markers).
    static void load(const ModBuilder& mod) {
        const auto bytes = mod.bytes();
        ASSERT_EQ(loadModuleBytes(bytes, "TEST.MOD", 0xFFFFFFFFu), ModResult::Loaded);
    }
    static ModBuilder songOfPattern1() {
        ModBuilder mod;
        mod.orders = {1};
        mod.setPatterns(2);
        return mod;
    }
    // A sample whose unsigned bytes are i & 255 (stored signed: i + 128).
    static test::ModSample ramp(std::uint16_t words, std::uint8_t volume = 64) {
        test::ModSample s{words, volume, 0, 1, {}};
        for (std::size_t i = 0; i < std::size_t{words} * 2; ++i) s.data.push_back(static_cast<std::uint8_t>(i + 128));
        return s;
    }
    static test::ModSample constant(std::uint16_t words, std::uint8_t storedByte, std::uint8_t volume = 64) {
        return {words, volume, 0, 1, std::vector<std::uint8_t>(std::size_t{words} * 2, storedByte)};
    }
    // Channel 0 playing a ramp of `words` words looped from loopStartWords for loopLengthWords,
    // after the first row, stepping one byte a sample.
    static MixerChannel& loopedRamp(std::uint16_t words, std::uint16_t loopStartWords, std::uint16_t loopLengthWords) {
        ModBuilder mod = songOfPattern1();
        mod.samples[0] = ramp(words);
        mod.samples[0].loopStartWords = loopStartWords;
        mod.samples[0].loopLengthWords = loopLengthWords;
        mod.put(1, 0, 0, {1, 214, 0, 0});
        load(mod);
        startPlayback();
        processRow();
        MixerChannel& ch = player.channels[0];
        ch.stepInteger = 1;
        ch.stepFraction = 0;
        return ch;
    }
    static void runTicks(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) mixerTick();
    }
};

TEST_F(Player, NoteStepFromPeriod) {
    struct Case {
        std::uint16_t period;
        std::uint32_t stepInteger;
        std::uint16_t stepFraction;   // ((3,583,216 div p) mod 11,025) × 65,535 div 11,025
    };
    const Case cases[] = {
        {428, 0, 49764},   // 8,372 Hz
        {214, 1, 33994},   // 16,744 Hz
        {856, 0, 24882},   // 4,186 Hz
        {113, 2, 57415},   // 31,709 Hz
        {55, 5, 59584},    // 65,149 Hz, the last period whose frequency fits 16 bits
        {1, 325, 540},     // 3,583,216 Hz, kept exact in 32 bits
    };
    for (const Case& c : cases) {
        resetPlayer();
        prepareMixRate(11025);
        ModBuilder mod = songOfPattern1();
        mod.samples[0] = ramp(100, 20);
        mod.put(1, 0, 3, {1, c.period, 0, 0});
        load(mod);
        startPlayback();
        processRow();
        const MixerChannel& ch = player.channels[3];
        EXPECT_EQ(ch.stepInteger, c.stepInteger) << c.period;
        EXPECT_EQ(ch.stepFraction, c.stepFraction) << c.period;
        EXPECT_EQ(ch.position, 0u);
        EXPECT_EQ(ch.positionFraction, 0);
        EXPECT_EQ(ch.length, 200u);
        EXPECT_EQ(ch.volume, 20);
        EXPECT_EQ(ch.volumeDivisor, 3);
    }
}

TEST_F(Player, FirstStartPlaysOneRowOfSilenceThenTheNoteSampleForSample) {
    ModBuilder mod = songOfPattern1();
    mod.samples[0] = ramp(1000);
    mod.put(1, 0, 0, {1, 428, 0, 0});
    load(mod);
    startPlayback();
    EXPECT_EQ(player.rowLength, 1323);
    // Calls 1..1322: the fresh channels are silent (position 65,535 beyond length 0).
    for (int call = 1; call < 1323; ++call) ASSERT_EQ(mixerTick(), 0) << call;
    // From call 1323 on, the k-th sample of the note reads byte floor(k × 49,764 / 65,536):
    // so byte 0 first, since the step is below 1, then 1, 2, 3, 3 …
    for (std::uint32_t k = 1; k <= 2000; ++k) {
        const std::uint32_t index = static_cast<std::uint32_t>((std::uint64_t{k} * 49764) >> 16);
        const std::uint8_t expected = static_cast<std::uint8_t>((index & 255) / 5);
        ASSERT_EQ(mixerTick(), expected) << "sample " << k << " of the note";
    }
}

TEST_F(Player, VolumeDivisorsAndTheDivisionByFive) {
    // The divisors of the coarse volume scale, by volume ranges.
    struct Range {
        int from, to, divisor;
    };
    const Range ranges[] = {{32, 63, 1}, {22, 31, 2}, {16, 21, 3}, {13, 15, 4}, {11, 12, 5}, {10, 10, 6},
                            {8, 9, 7},   {7, 7, 9},   {6, 6, 10},  {5, 5, 12},  {4, 4, 15},  {3, 3, 21},
                            {2, 2, 31},  {1, 1, 63},  {0, 0, 0}};
    for (const Range& r : ranges) {
        for (int v = r.from; v <= r.to; ++v) {
            applyEffect(0, kEffectSetVolume, static_cast<std::uint8_t>(v));
            EXPECT_EQ(player.channels[0].volume, v);
            EXPECT_EQ(player.channels[0].volumeDivisor, r.divisor) << v;
        }
    }

    // Four channels of silence (128) at full volume give 4 × 128 div 5 = 102; at volume 20
    // (divisor 3) each gives 42, so 168 div 5 = 33; bytes of 255 at full volume: 1020 div 5 = 204;
    // at volume 1 (divisor 63): 4 × 4 div 5 = 3.
    struct Mix {
        std::uint8_t storedByte, volume, expected;
    };
    const Mix mixes[] = {{0x00, 64, 102}, {0x00, 20, 33}, {0x7F, 64, 204}, {0x7F, 1, 3}, {0x7F, 0, 0}};
    for (const Mix& m : mixes) {
        resetPlayer();
        prepareMixRate(11025);
        ModBuilder mod = songOfPattern1();
        mod.samples[0] = constant(100, m.storedByte, m.volume);
        for (std::size_t c = 0; c < 4; ++c) mod.put(1, 0, c, {1, 214, 0, 0});
        load(mod);
        startPlayback();
        processRow();
        EXPECT_EQ(mixChannels(), m.expected) << int(m.storedByte) << " at volume " << int(m.volume);
    }
}

TEST_F(Player, SpeedChangesTakeEffectFromTheNextRow) {
    struct Case {
        std::uint8_t parameter;
        std::uint16_t rowLength;   // parameter × 11,025 div 50
    };
    const Case cases[] = {{0x03, 661}, {0x7D, 27562}, {0xFF, 56227}, {0x06, 1323}, {0x01, 220}};
    for (const Case& c : cases) {
        resetPlayer();
        prepareMixRate(11025);
        ModBuilder mod = songOfPattern1();
        mod.samples[1] = constant(100, 0x7F);   // 255 at full volume: 51 once mixed
        mod.put(1, 0, 0, {0, 0, kEffectSetSpeed, c.parameter});
        mod.put(1, 1, 1, {2, 214, 0, 0});
        load(mod);
        startPlayback();
        runTicks(1323);   // row 0, at speed 6
        EXPECT_EQ(player.rowLength, c.rowLength);
        runTicks(std::size_t{c.rowLength} - 1);
        EXPECT_EQ(player.row, 1) << "row 1 not yet";
        EXPECT_EQ(mixerTick(), 51) << "row 1 and its note in the same sample";
        EXPECT_EQ(player.row, 2);
    }
    // Speed 0: a row at every sample.
    resetPlayer();
    prepareMixRate(11025);
    ModBuilder mod = songOfPattern1();
    mod.put(1, 0, 0, {0, 0, kEffectSetSpeed, 0});
    load(mod);
    startPlayback();
    runTicks(1323);
    EXPECT_EQ(player.rowLength, 0);
    runTicks(5);
    EXPECT_EQ(player.row, 6);
}

TEST_F(Player, VolumeSlideAndSetVolume) {
    struct Case {
        std::uint8_t volume, command, parameter, expectedVolume, expectedDivisor;
    };
    const Case cases[] = {
        {10, kEffectVolumeSlide, 0x14, 7, 9},
        {10, kEffectVolumeSlide, 0x0F, 0, 0},
        {62, kEffectVolumeSlide, 0x50, 63, 1},
        {2, kEffectVolumeSlide, 0x13, 0, 0},    // down is tested first, although up is 1
        {30, kEffectVolumeSlide, 0x22, 30, 2},
        {0, kEffectVolumeSlide, 0x10, 1, 63},
        {40, kEffectSetVolume, 0x40, 63, 1},
        {40, kEffectSetVolume, 0x00, 0, 0},
        {40, kEffectSetVolume, 0xFF, 63, 1},
        {40, kEffectSetVolume, 0x15, 21, 3},
        {40, 0x00, 0x15, 40, 1},                 // arpeggio and the other commands: ignored
        {40, 0x0E, 0x15, 40, 1},
    };
    for (const Case& c : cases) {
        applyEffect(0, kEffectSetVolume, c.volume);
        applyEffect(0, c.command, c.parameter);
        EXPECT_EQ(player.channels[0].volume, c.expectedVolume) << int(c.command) << "/" << int(c.parameter);
        EXPECT_EQ(player.channels[0].volumeDivisor, c.expectedDivisor) << int(c.command) << "/" << int(c.parameter);
    }
}

TEST_F(Player, SilencedChannelStaysSilentUntilTheNextNote) {
    ModBuilder mod = songOfPattern1();
    mod.samples[0] = constant(500, 0x7F);
    mod.put(1, 0, 0, {1, 214, 0, 0});
    mod.put(1, 1, 0, {0, 0, kEffectSetVolume, 0x00});
    mod.put(1, 2, 0, {0, 214, 0, 0});   // a period without a sample starts nothing
    mod.put(1, 3, 0, {1, 214, 0, 0});
    load(mod);
    startPlayback();
    runTicks(1322);
    EXPECT_EQ(mixerTick(), 51);
    runTicks(1322);
    EXPECT_EQ(mixerTick(), 0);   // C00
    runTicks(1322);
    EXPECT_EQ(mixerTick(), 0);
    runTicks(1322);
    EXPECT_EQ(mixerTick(), 51);  // the new note brings the sample's volume back
}

TEST_F(Player, NotesThatStartNothing) {
    ModBuilder mod = songOfPattern1();
    mod.samples[0] = constant(50, 0x7F, 0);   // default volume 0
    mod.samples[30] = constant(50, 0x7F);
    mod.put(1, 0, 0, {1, 428, 0, 0});          // starts, silent
    mod.put(1, 0, 1, {32, 428, 0, 0});         // sample numbers above 31: nothing
    mod.put(1, 0, 2, {5, 428, 0, 0});          // an empty slot: nothing
    mod.put(1, 0, 3, {31, 0, kEffectSetVolume, 10});   // no period: nothing, the effect still acts
    load(mod);
    startPlayback();
    processRow();
    EXPECT_EQ(player.channels[0].length, 100u);
    EXPECT_EQ(player.channels[0].volumeDivisor, 0);
    EXPECT_EQ(mixChannels(), 0);
    for (std::size_t c = 1; c < 4; ++c) EXPECT_EQ(player.channels[c].length, 0u) << c;
    EXPECT_EQ(player.channels[3].volume, 10);
}

TEST_F(Player, JumpsAndBreaksReadDecimalAndTheFirstWins) {
    struct Case {
        ModCell cells[4];
        std::uint8_t orderPosition, row, currentPattern;
    };
    // The song: orders 0..11 play patterns 1, 2, 1, 2, …; the row under test is row 10 of order 0.
    const Case cases[] = {
        {{{}, {0, 0, kEffectPatternBreak, 0x05}, {}, {0, 0, kEffectPositionJump, 0x03}}, 1, 5, 2},
        {{{0, 0, kEffectPositionJump, 0x03}, {}, {0, 0, kEffectPatternBreak, 0x05}, {}}, 3, 0, 2},
        {{{0, 0, kEffectPositionJump, 0x10}, {}, {}, {}}, 10, 0, 1},   // B10 is order 10, not 16
        {{{0, 0, kEffectPatternBreak, 0x1A}, {}, {}, {}}, 1, 20, 2},   // D1A is row 20
        {{{0, 0, kEffectPatternBreak, 0x63}, {}, {}, {}}, 1, 63, 2},
        {{{0, 0, kEffectPatternBreak, 0x70}, {}, {}, {}}, 1, 0, 2},    // row 70: the next pattern's first row
        {{{0, 0, kEffectPositionJump, 0x12}, {}, {}, {}}, 12, 0, kStopped},   // onto the end marker
        {{{0, 0, kEffectPositionJump, 0xFF}, {}, {}, {}}, 165, 0, kStopped},  // past the table: the end
        {{{}, {}, {}, {}}, 0, 11, 1},
    };
    for (const Case& c : cases) {
        resetPlayer();
        prepareMixRate(11025);
        ModBuilder mod;
        mod.orders = {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2};
        mod.setPatterns(3);
        for (std::size_t col = 0; col < 4; ++col) mod.put(1, 10, col, c.cells[col]);
        load(mod);
        startPlayback();
        player.row = 10;
        processRow();
        EXPECT_EQ(player.orderPosition, c.orderPosition);
        EXPECT_EQ(player.row, c.row);
        EXPECT_EQ(player.currentPattern, c.currentPattern);
    }
}

TEST_F(Player, LoopResetsBeforeTheAdvance) {
    MixerChannel& ch = loopedRamp(1000, 100, 400);   // 2,000 bytes, looped from 200 to 1,000
    ASSERT_EQ(ch.loopStart, 200u);
    ASSERT_EQ(ch.loopEnd, 1000u);
    ch.position = 1000;   // not beyond the loop end yet: advances to 1,001 and plays it
    EXPECT_EQ(mixChannels(), (1001 & 255) / 5);
    EXPECT_EQ(ch.position, 1001u);
    EXPECT_EQ(mixChannels(), (201 & 255) / 5);   // beyond it: back to 200, then 201
    EXPECT_EQ(ch.position, 201u);
}

TEST_F(Player, LoopReachingPastTheSampleIsNeverReached) {
    MixerChannel& ch = loopedRamp(10, 5, 10);   // 20 bytes; a loop from 10 to 30 reaches past them
    ASSERT_EQ(ch.loopEnd, 30u);
    ch.position = 18;
    EXPECT_EQ(mixChannels(), 19 / 5);   // the last byte
    EXPECT_EQ(mixChannels(), 0);        // 20: the end, nothing
    EXPECT_EQ(mixChannels(), 0);        // 21, still not beyond the loop end 30
    // From now on the position lies beyond the length and stays there: no jump back to 10.
    for (int k = 0; k < 100; ++k) ASSERT_EQ(mixChannels(), 0) << k;
    EXPECT_EQ(ch.position, 21u);
}

TEST_F(Player, ChannelRunsOutWithoutReadingPastItsData) {
    ModBuilder mod = songOfPattern1();
    mod.samples[0] = constant(2, 0x7F);   // 4 bytes
    mod.put(1, 0, 0, {1, 1, 0, 0});       // period 1: 325 bytes a sample
    mod.put(1, 0, 1, {1, 428, 0, 0});
    load(mod);
    startPlayback();
    processRow();
    // Channel 0 jumps past its 4 bytes at once and gives nothing; channel 1 reads bytes 0, 1, 2, 3.
    EXPECT_EQ(mixChannels(), 51);
    EXPECT_EQ(player.channels[0].position, 325u);
    for (int k = 2; k <= 5; ++k) EXPECT_EQ(mixChannels(), 51) << k;   // bytes 1, 2, 3, 3
    EXPECT_EQ(mixChannels(), 0);   // floor(6 × 49,764 / 65,536) = 4: the end
    EXPECT_EQ(player.channels[0].position, 325u);
}

TEST_F(Player, EndOfSongStopsTheSequencerWhileLoopsSoundOn) {
    ModBuilder mod = songOfPattern1();
    mod.samples[0] = constant(100, 0x7F);
    mod.samples[0].loopStartWords = 10;
    mod.samples[0].loopLengthWords = 50;
    mod.samples[1] = constant(100, 0x7F);   // not looped
    mod.put(1, 63, 0, {1, 214, 0, 0});
    mod.put(1, 63, 1, {2, 214, 0, 0});
    load(mod);
    startPlayback();
    runTicks(std::size_t{64} * 1323 - 1);
    EXPECT_NE(player.currentPattern, kStopped);
    EXPECT_EQ(mixerTick(), 102);   // row 63: both notes
    EXPECT_EQ(player.currentPattern, kStopped);
    EXPECT_EQ(player.orderPosition, 1);
    const std::uint16_t counter = player.rowCounter;
    runTicks(100000);
    EXPECT_EQ(player.rowCounter, counter);
    EXPECT_EQ(mixerTick(), 51);    // the looped sample goes on; the other has run out
}

TEST_F(Player, RestartKeepsTheRowCounter) {
    ModBuilder mod = songOfPattern1();
    mod.samples[1] = constant(100, 0x7F);
    mod.put(1, 0, 0, {2, 214, 0, 0});
    load(mod);
    startPlayback();
    runTicks(1000);
    EXPECT_EQ(player.rowCounter, 1000);
    load(mod);
    startPlayback();
    EXPECT_EQ(player.rowCounter, 1000);
    runTicks(322);
    EXPECT_EQ(player.channels[0].length, 0u);
    EXPECT_EQ(mixerTick(), 51);   // 323 samples after the restart, not 1,323
}

TEST_F(Player, OrderTableWithoutEndMarkerEndsAfterEntry127) {
    ModBuilder mod;
    mod.orders.assign(128, 1);
    mod.setPatterns(2);
    load(mod);
    startPlayback();
    player.orderPosition = 127;
    player.row = 63;
    processRow();
    EXPECT_EQ(player.orderPosition, 128);
    EXPECT_EQ(player.currentPattern, kStopped);
}

TEST_F(Player, PatternOutsideTheModuleStopsTheSequencer) {
    ModBuilder mod = songOfPattern1();
    load(mod);
    startPlayback();
    player.currentPattern = 7;   // only patterns 0 and 1 are held
    processRow();
    EXPECT_EQ(player.currentPattern, kStopped);
}

TEST_F(Player, EmptyPlayerIsSilentAndStopped) {
    startPlayback();
    EXPECT_EQ(player.currentPattern, kStopped);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(mixerTick(), 0);
    EXPECT_EQ(player.rowCounter, 0);
}

}  // namespace
}  // namespace kalmir
