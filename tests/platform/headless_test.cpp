// The headless backend's virtual time and the delivery of scripted input.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/exit.h"
#include "tests/runtime/halt_code.h"

namespace kalmir::platform::headless {
namespace {

// What the handlers saw, with the frame in which they saw it.
struct Seen {
    std::uint64_t frame;
    std::string what;
    bool operator==(const Seen&) const = default;
};
std::vector<Seen> seen;
std::vector<std::size_t> audioCalls;
int closes = 0;

void onPointer(int x, int y, std::uint16_t buttons) {
    seen.push_back({frameCount(), "move " + std::to_string(x) + " " + std::to_string(y) + " b" +
                                      std::to_string(buttons)});
}
void onKey(std::uint8_t scan) { seen.push_back({frameCount(), "key " + std::to_string(scan)}); }
void onClose() {
    ++closes;
    seen.push_back({frameCount(), "close"});
}
void onAudio(std::span<std::uint8_t> out) {
    audioCalls.push_back(out.size());
    std::fill(out.begin(), out.end(), std::uint8_t{0x80});
}

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        exitInit();
        Options options;
        options.startTime = DateTime{1996, 5, 17, 12, 0, 0};
        ASSERT_TRUE(reset(options));
        seen.clear();
        audioCalls.clear();
        closes = 0;
        setPointerHandler(onPointer);
        setKeyHandler(onKey);
        setCloseHandler(onClose);
    }
    void TearDown() override { shutdown(); }

    static void load(const char* text) {
        std::string error;
        ASSERT_TRUE(loadScriptText(text, &error)) << error;
    }
};

TEST_F(HeadlessTest, RetraceIsOneFrameAndARepeatedPollIsOneFrame) {
    EXPECT_EQ(frameCount(), 0u);
    pointerState();  // the first poll: no earlier poll in this frame
    EXPECT_EQ(frameCount(), 0u);
    pointerState();
    EXPECT_EQ(frameCount(), 1u);
    pointerState();
    EXPECT_EQ(frameCount(), 2u);
    waitVerticalRetrace();
    EXPECT_EQ(frameCount(), 3u);
    pointerState();  // a frame has passed since the last poll: no extra frame
    EXPECT_EQ(frameCount(), 3u);
    waitVerticalRetrace();
    pointerState();
    waitVerticalRetrace();
    pointerState();
    EXPECT_EQ(frameCount(), 5u);  // a loop that presents and polls runs a frame a pass
    pollEvents();
    pollEvents();
    EXPECT_EQ(frameCount(), 5u);
}

TEST_F(HeadlessTest, DelayAdvancesWholeFrames) {
    struct Case {
        std::uint32_t ms;
        std::uint64_t frames;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{16, 1}, Case{17, 2}, Case{200, 12}, Case{1000, 60}}) {
        const std::uint64_t before = frameCount();
        delayMs(c.ms);
        EXPECT_EQ(frameCount() - before, c.frames) << c.ms << " ms";
    }
    const std::uint64_t frames = frameCount();
    EXPECT_EQ(milliseconds(), frames * 1000 / 60);
}

TEST_F(HeadlessTest, AudioAdvancesByExactly11025SamplesPer60Frames) {
    std::size_t total = 0;
    for (std::uint64_t frame = 1; frame <= 600; ++frame) {
        const std::size_t n = samplesInFrame(frame);
        EXPECT_TRUE(n == 183 || n == 184) << frame;
        total += n;
        if (frame >= 60) {
            std::size_t window = 0;
            for (std::uint64_t f = frame - 59; f <= frame; ++f) window += samplesInFrame(f);
            EXPECT_EQ(window, 11025u) << "60 frames ending at " << frame;
        }
    }
    EXPECT_EQ(total, 110250u);

    // The callback is called once a frame with that frame's share, only while open.
    waitVerticalRetrace();
    ASSERT_TRUE(openAudio(onAudio));
    EXPECT_TRUE(audioOpen());
    for (int i = 0; i < 60; ++i) waitVerticalRetrace();
    delayMs(1000);
    ASSERT_EQ(audioCalls.size(), 120u);
    EXPECT_EQ(std::accumulate(audioCalls.begin(), audioCalls.end(), std::size_t{0}), 2u * 11025u);
    for (std::size_t i = 0; i < audioCalls.size(); ++i) EXPECT_EQ(audioCalls[i], samplesInFrame(i + 2));
    closeAudio();
    EXPECT_FALSE(audioOpen());
    waitVerticalRetrace();
    EXPECT_EQ(audioCalls.size(), 120u);
}

TEST_F(HeadlessTest, ScriptEventsArriveAsFramesPassAndOnlyInsideTheCalls) {
    load("move 10 20\n"
         "wait 3\n"
         "key down 1D\n"
         "click 100 200\n"
         "tap 51\n"
         "wait 1\n"
         "close\n");
    EXPECT_TRUE(seen.empty());  // loading delivers nothing
    framebuffer()[0] = 1;
    dac()[0] = 1;
    EXPECT_TRUE(seen.empty());

    pollEvents();  // frame 0: the move; then the wait
    EXPECT_EQ(seen, (std::vector<Seen>{{0, "move 10 20 b0"}}));
    EXPECT_EQ(pointerState().x, 10);
    waitVerticalRetrace();
    waitVerticalRetrace();
    EXPECT_EQ(seen.size(), 1u);
    waitVerticalRetrace();  // frame 3: the wait is over
    PointerState p = pointerState();
    EXPECT_EQ(frameCount(), 3u);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 200);
    EXPECT_EQ(p.buttons, 1);  // the click's press shows in the state, not in the handler
    waitVerticalRetrace();
    EXPECT_EQ(pointerState().buttons, 1);
    waitVerticalRetrace();  // frame 5: release, then the tap's press
    EXPECT_EQ(pointerState().buttons, 0);
    delayMs(100);  // 6 frames: the tap's release at 7, the close at 8
    EXPECT_EQ(seen, (std::vector<Seen>{{0, "move 10 20 b0"},
                                       {3, "key 29"},
                                       {3, "move 100 200 b0"},
                                       {5, "key 81"},
                                       {7, "key 209"},
                                       {8, "close"}}));
    EXPECT_TRUE(scriptFinished());
    EXPECT_EQ(closes, 1);  // a script that closes last is not closed a second time
}

TEST_F(HeadlessTest, ScriptEndClosesAndAProgramThatStaysIsEnded) {
    load("move 1 1\nwait 2\n");
    waitVerticalRetrace();  // frame 1: the move; the wait starts
    waitVerticalRetrace();
    EXPECT_EQ(closes, 0);
    waitVerticalRetrace();  // frame 3: the wait is over, the script has ended
    EXPECT_EQ(closes, 1) << "frame " << frameCount();
    const std::uint64_t closedAt = frameCount();
    // The close handler ignores the request: 600 frames later the backend ends the program.
    testing::internal::CaptureStderr();
    const int code = testing_support::haltCode([] {
        for (int i = 0; i < 1000; ++i) waitVerticalRetrace();
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, kExitOrderly);
    EXPECT_EQ(frameCount(), closedAt + kCloseGraceFrames);
    EXPECT_NE(err.find("did not end"), std::string::npos) << err;
    EXPECT_EQ(closes, 1);
}

TEST_F(HeadlessTest, WithoutACloseHandlerTheCloseEndsTheProgram) {
    setCloseHandler(nullptr);
    load("close\nclose\nwait 5\n");
    EXPECT_THROW(pollEvents(), ProgramHalt);
    EXPECT_NO_THROW(pollEvents());  // once only: the clean-up that follows is not cut short
}

TEST_F(HeadlessTest, MalformedScriptTextLeavesTheLoadedScript) {
    load("wait 2\nmove 5 6\n");
    std::string error;
    EXPECT_FALSE(loadScriptText("move 1 1\npress up\n", &error));
    EXPECT_EQ(error, "line 2: 'press' needs left, right or middle, not 'up'");
    for (int i = 0; i < 3; ++i) waitVerticalRetrace();
    EXPECT_EQ(pointerState().x, 5);
}

TEST_F(HeadlessTest, NoScriptLoadedMeansNoClose) {
    for (int i = 0; i < 700; ++i) waitVerticalRetrace();
    EXPECT_EQ(closes, 0);
}

TEST_F(HeadlessTest, RunStopsAtTheFrameLimitWithAFailure) {
    Options options;
    options.maxFrames = 10;
    ASSERT_TRUE(reset(options));
    testing::internal::CaptureStderr();
    const int code = testing_support::haltCode([] {
        for (int i = 0; i < 20; ++i) waitVerticalRetrace();
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, kFrameLimitExitCode);
    EXPECT_EQ(frameCount(), 10u);
    EXPECT_NE(err.find("--max-frames"), std::string::npos) << err;
    // The clean-up after the halt may still wait for frames without being halted again.
    EXPECT_NO_THROW(delayMs(200));
}

TEST_F(HeadlessTest, ClockStartsAtTheGivenTimeAndAdvancesWithFrames) {
    struct Case {
        DateTime start;
        std::uint64_t frames;
        LocalTime expected;
    };
    const Case cases[] = {
        {{1996, 5, 17, 12, 0, 0}, 0, {1996, 5, 17, 12, 0, 0, 5}},
        {{2024, 2, 28, 23, 59, 59}, 59, {2024, 2, 28, 23, 59, 59, 3}},
        {{2024, 2, 28, 23, 59, 59}, 60, {2024, 2, 29, 0, 0, 0, 4}},
        {{1999, 12, 31, 23, 59, 30}, 60 * 90, {2000, 1, 1, 0, 1, 0, 6}},
        {{1980, 1, 1, 0, 0, 0}, 0, {1980, 1, 1, 0, 0, 0, 2}},
        {{2100, 2, 28, 12, 0, 0}, 60 * 86400, {2100, 3, 1, 12, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        Options options;
        options.startTime = c.start;
        options.maxFrames = 10'000'000;
        ASSERT_TRUE(reset(options));
        delayMs(static_cast<std::uint32_t>(c.frames * 1000 / 60));
        ASSERT_EQ(frameCount(), c.frames);
        const LocalTime t = localTime();
        EXPECT_EQ(t.year, c.expected.year);
        EXPECT_EQ(t.month, c.expected.month);
        EXPECT_EQ(t.day, c.expected.day);
        EXPECT_EQ(t.hour, c.expected.hour);
        EXPECT_EQ(t.minute, c.expected.minute);
        EXPECT_EQ(t.second, c.expected.second);
        EXPECT_EQ(t.dayOfWeek, c.expected.dayOfWeek) << c.start.year << "-" << c.start.month;
    }
}

TEST_F(HeadlessTest, MemoryFiguresAreTheOptions) {
    EXPECT_EQ(freeMemoryBytes(), kDefaultFreeMemory);
    EXPECT_EQ(xmsPoolBytes(), kDefaultXms);
    Options options;
    options.freeMemory = 12345;
    options.xms = 0;
    ASSERT_TRUE(reset(options));
    EXPECT_EQ(freeMemoryBytes(), 12345u);
    EXPECT_EQ(xmsPoolBytes(), 0u);
}

}  // namespace
}  // namespace kalmir::platform::headless
