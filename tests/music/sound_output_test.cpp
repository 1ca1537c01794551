/*
 * Checks how a mix rate becomes timer, tick and speaker-table figures, what level an output device
 * makes of a sample, and what a stop leaves behind. The tests share two globals, player and
 * soundOutput, and the platform's audio stream. prepareMixRate works out the figures with the
 * stream closed, while setMixRate also installs the timer and opens the stream; setupOutputDevice
 * then picks the device that samples go to. The Sound Blaster answers only while the stream is
 * open, so it has to be set up after that.
 */
#include "music/sound_output.h"

#include <gtest/gtest.h>

#include "music/player.h"
#include "platform/platform.h"
#include "runtime/exit.h"

namespace kalmir {
namespace {

// The globals outlive a test, so SetUp resets them, with the stream closed first. GoogleTest runs
// TearDown after a failed ASSERT too, so a test that breaks off leaves no sound running.
class SoundOutput : public ::testing::Test {
protected:
    void SetUp() override {
        platform::closeAudio();
        resetPlayer();
        resetSoundOutput();
    }
    void TearDown() override { stopSound(); }
};

TEST_F(SoundOutput, TimerAndDeviceFiguresAt11025) {
    setMixRate(11025);
    EXPECT_TRUE(soundOutput.timerInstalled);
    EXPECT_TRUE(platform::audioOpen());
    EXPECT_EQ(player.mixRate, 11025);
    EXPECT_EQ(soundOutput.timerDivisor, 108);        // 1,193,180 div 11,025
    EXPECT_EQ(player.systemTickDivisor, 605);        // trunc(11,025 / 18.2)
    // setMixRate has opened the stream by now; with it closed the card would not answer and this
    // would fail.
    ASSERT_TRUE(setupOutputDevice(OutputDevice::SoundBlaster, 0x220));
    EXPECT_EQ(soundOutput.soundBlasterTimeConstant, 165);   // trunc(256 - 1,000,000 / 11,025)
}

TEST_F(SoundOutput, SpeakerTable) {
    prepareMixRate(11025);
    // trunc(1.5 i) limited to 255, × 108 div 255, at least 8.
    struct Entry {
        int value, pulse;
    };
    const Entry entries[] = {{0, 8}, {14, 8}, {15, 9}, {64, 40}, {102, 64}, {128, 81},
                             {169, 107}, {170, 108}, {204, 108}, {255, 108}};
    // Traced: 14 gives 21, and 21 × 108 div 255 = 8; 15 gives 22 and then 9; 102 gives 153 and
    // then 64. From 170 on the value is 255 and the pulse fills the period.
    for (const Entry& e : entries) EXPECT_EQ(player.speakerTable[e.value], e.pulse) << e.value;
    // The floor of 8 is needed up to 12, where 18 × 108 div 255 is 7; 13 and 14 reach 8 unaided.
    for (int i = 0; i <= 14; ++i) EXPECT_EQ(player.speakerTable[i], 8) << i;
    for (int i = 170; i <= 255; ++i) EXPECT_EQ(player.speakerTable[i], 108) << i;
    for (int i = 1; i <= 255; ++i) EXPECT_GE(player.speakerTable[i], player.speakerTable[i - 1]) << i;
}

TEST_F(SoundOutput, WhatEachDeviceMakesHeard) {
    prepareMixRate(11025);
    // The PC speaker before its set-up: gate closed, silent.
    EXPECT_EQ(player.deviceKind, OutputDevice::PcSpeaker);
    EXPECT_EQ(writeOutputSample(200), kSilentLevel);

    ASSERT_TRUE(setupOutputDevice(OutputDevice::PcSpeaker, 0));
    EXPECT_TRUE(soundOutput.outputActive);
    // The high part of the 108-count period, scaled to 0..255: (108 - pulse) × 255 div 108.
    struct Level {
        std::uint8_t value, heard;
    };
    // A larger sample makes a longer pulse and so a lower level: 102 has pulse 64, and 44 × 255
    // div 108 = 103. At pulse 108 no high part is left.
    const Level levels[] = {{0, 236}, {15, 233}, {102, 103}, {128, 63}, {170, 0}, {204, 0}};
    for (const Level& l : levels) EXPECT_EQ(writeOutputSample(l.value), l.heard) << int(l.value);

    ASSERT_TRUE(setupOutputDevice(OutputDevice::ParallelDac, kBiosParallelPorts[1]));
    for (int v : {0, 1, 102, 204, 255}) EXPECT_EQ(writeOutputSample(static_cast<std::uint8_t>(v)), v);
    // Set-up succeeds even on a port that yields no sound; the silence shows in the written
    // sample, not in the return value.
    ASSERT_TRUE(setupOutputDevice(OutputDevice::ParallelDac, 0x3BC));   // nothing listens there
    EXPECT_EQ(writeOutputSample(17), kSilentLevel);
    ASSERT_TRUE(setupOutputDevice(OutputDevice::ParallelDac, 0));       // a port the system does not know
    EXPECT_EQ(writeOutputSample(17), kSilentLevel);

    // prepareMixRate left the stream closed, so the test opens one with an empty callback for the
    // card, and closes it itself at the end.
    platform::openAudio([](std::span<std::uint8_t>) {});
    ASSERT_TRUE(setupOutputDevice(OutputDevice::SoundBlaster, 0x220));
    for (int v : {0, 1, 102, 204}) EXPECT_EQ(writeOutputSample(static_cast<std::uint8_t>(v)), v);

    EXPECT_FALSE(setupOutputDevice(static_cast<OutputDevice>(3), 0x220));
    EXPECT_EQ(player.deviceKind, OutputDevice::SoundBlaster);
    player.deviceKind = static_cast<OutputDevice>(3);
    EXPECT_EQ(writeOutputSample(99), kSilentLevel);
    platform::closeAudio();
}

TEST_F(SoundOutput, SoundBlasterAnswersOnlyAt220WhileTheStreamIsOpen) {
    for (std::uint16_t port : kSoundBlasterPorts) EXPECT_FALSE(resetSoundBlaster(port)) << port;
    setMixRate(11025);
    for (std::uint16_t port : kSoundBlasterPorts) EXPECT_EQ(resetSoundBlaster(port), port == 0x220) << port;
    // A failed set-up changes nothing.
    ASSERT_TRUE(setupOutputDevice(OutputDevice::ParallelDac, 0x378));
    EXPECT_FALSE(setupOutputDevice(OutputDevice::SoundBlaster, 0x240));
    EXPECT_EQ(player.deviceKind, OutputDevice::ParallelDac);
    EXPECT_EQ(player.devicePort, 0x378);
    EXPECT_FALSE(soundOutput.outputActive);
    stopSound();
    EXPECT_FALSE(resetSoundBlaster(0x220));
}

TEST_F(SoundOutput, SecondSetMixRateChangesNothing) {
    setMixRate(11025);
    const auto table = player.speakerTable;
    // While the timer is installed a new rate is ignored whole, so the rate, the table and the
    // tick divisor keep matching each other.
    setMixRate(22050);
    EXPECT_EQ(player.mixRate, 11025);
    EXPECT_EQ(player.speakerTable, table);
    EXPECT_EQ(player.systemTickDivisor, 605);
    stopSound();
    setMixRate(22050);   // after a stop the timer is installed anew
    EXPECT_EQ(player.mixRate, 22050);
    EXPECT_EQ(player.systemTickDivisor, 1211);
}

TEST_F(SoundOutput, StopSoundIsSafeAndKeepsThePlayer) {
    // SetUp left nothing running, so these calls show that a stop needs no earlier start and may
    // be repeated.
    stopSound();
    stopSound();
    EXPECT_FALSE(soundOutput.timerInstalled);
    EXPECT_FALSE(soundOutput.outputActive);
    EXPECT_FALSE(platform::audioOpen());

    // A parallel DAC leaves outputActive false: the stop only releases the timer.
    setMixRate(11025);
    ASSERT_TRUE(setupOutputDevice(OutputDevice::ParallelDac, 0x278));
    EXPECT_FALSE(soundOutput.outputActive);
    stopSound();
    EXPECT_FALSE(soundOutput.timerInstalled);
    EXPECT_FALSE(platform::audioOpen());
    EXPECT_EQ(player.deviceKind, OutputDevice::ParallelDac);
    EXPECT_EQ(player.devicePort, 0x278);

    // The speaker and the card are switched off; kind and port stay.
    setMixRate(11025);
    ASSERT_TRUE(setupOutputDevice(OutputDevice::PcSpeaker, 0));
    stopSound();
    EXPECT_FALSE(soundOutput.outputActive);
    EXPECT_FALSE(soundOutput.speakerGateOpen);
    setMixRate(11025);
    ASSERT_TRUE(setupOutputDevice(OutputDevice::SoundBlaster, 0x220));
    stopSound();
    EXPECT_FALSE(soundOutput.soundBlasterSpeakerOn);
    EXPECT_EQ(player.deviceKind, OutputDevice::SoundBlaster);
    EXPECT_EQ(player.devicePort, 0x220);
    stopSound();
}

TEST_F(SoundOutput, FirstStartWithoutACardIsSilent) {
    // The card is searched while the stream is closed (as with no audio device): none answers,
    // and the interrupt keeps writing to the speaker of program start, whose gate is closed.
    prepareMixRate(11025);
    bool found = false;
    // The || would skip further set-ups once a card had answered; as none does, each port is
    // tried.
    for (std::uint16_t port : kSoundBlasterPorts) found = found || setupOutputDevice(OutputDevice::SoundBlaster, port);
    EXPECT_FALSE(found);
    for (int v : {0, 102, 204}) EXPECT_EQ(writeOutputSample(static_cast<std::uint8_t>(v)), kSilentLevel);
}

TEST_F(SoundOutput, InterruptCountsTheSystemTick) {
    prepareMixRate(11025);
    ASSERT_TRUE(setupOutputDevice(OutputDevice::ParallelDac, 0x378));
    for (int i = 0; i < 605; ++i) EXPECT_EQ(mixerInterrupt(), 0);
    EXPECT_EQ(player.systemTickCounter, 605);
    mixerInterrupt();   // the 606th: the system service's turn
    EXPECT_EQ(player.systemTickCounter, 0);
}

TEST_F(SoundOutput, ExitChainStopsTheSound) {
    exitInit();
    initSoundPart();
    setMixRate(11025);
    // The speaker sets outputActive, which a parallel DAC does not, so the check after the chain
    // sees a real change.
    ASSERT_TRUE(setupOutputDevice(OutputDevice::PcSpeaker, 0));
    ::testing::internal::CaptureStdout();
    // The test calls no stopSound before its checks: the stop has to come from the chain itself.
    runCleanupChain();
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(soundOutput.timerInstalled);
    EXPECT_FALSE(soundOutput.outputActive);
    EXPECT_FALSE(platform::audioOpen());
}

}  // namespace
}  // namespace kalmir
