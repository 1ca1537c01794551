// What a headless run leaves behind: screenshots through the DAC, and the audio stream as WAV,
// whose header is right even when the run ends by a fatal error.
#include <gtest/gtest.h>

#include <spng.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/exit.h"
#include "tests/platform/process_runner.h"
#include "tests/runtime/wav_check.h"
#include "tests/runtime/halt_code.h"

namespace kalmir::platform::headless {
namespace {

// A file that cannot be opened gives an empty vector, so a missing shot fails in the checks that
// follow.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// width and height are filled in last, so 0 × 0 means that the decoding failed at some step.
struct Decoded {
    std::uint32_t width = 0, height = 0;
    std::uint8_t colourType = 0;
    std::vector<std::uint8_t> rgb;
};

// The pixels are asked for as RGB8, three bytes each whatever form the file uses; colourType comes
// from the header, so that the form can be checked apart. The unique_ptr frees the context on the
// early returns too.
Decoded decodePng(const std::vector<std::uint8_t>& png) {
    Decoded out;
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
    if (spng_set_png_buffer(ctx.get(), png.data(), png.size()) != 0) return out;
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return out;
    std::size_t size = 0;
    if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size) != 0) return out;
    out.rgb.resize(size);
    if (spng_decode_image(ctx.get(), out.rgb.data(), size, SPNG_FMT_RGB8, 0) != 0) return out;
    out.width = ihdr.width;
    out.height = ihdr.height;
    out.colourType = ihdr.color_type;
    return out;
}

// Scales a 6-bit DAC component to 8 bits after dropping the upper two bits: 32 gives 129.5,
// rounded to 130, and 65 counts as 1 and gives 4.
int expected8(int six) { return static_cast<int>(std::lround((six & 63) * 255.0 / 63.0)); }

class HeadlessCaptureTest : public ::testing::Test {
protected:
    void SetUp() override { exitInit(); }
    // Runs before the folder member is destroyed. Some tests have already called shutdown
    // themselves, so a second call must do no harm.
    void TearDown() override { shutdown(); }
    kalmir::testing::TempFolder folder;
};

TEST_F(HeadlessCaptureTest, ShotShowsTheScreenThroughTheDac) {
    Options options;
    options.shotsDir = folder.path;
    ASSERT_TRUE(reset(options));
    auto fb = framebuffer();
    auto d = dac();
    // 7 × 640 is 128 modulo 256, so without i / 640 row n + 2 would repeat row n. With it each row
    // starts 129 further on, and a shot shifted by a row or two cannot match.
    for (std::size_t i = 0; i < fb.size(); ++i) fb[i] = static_cast<std::uint8_t>(i * 7 + i / 640);
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(i * 5);  // also values above 63
    std::fill(fb.begin() + 480 * 640, fb.end(), std::uint8_t{0});  // spare rows are never shown
    // The wait after the shot keeps the script from ending in this poll; its end would ask for a
    // close, which throws ProgramHalt when no handler is set.
    ScriptParse parse = parseScript("shot screen.png\nwait 1\n");
    ASSERT_TRUE(parse.ok());
    loadScript(std::move(parse.commands));
    pollEvents();

    const Decoded png = decodePng(readFile(folder.path / "screen.png"));
    ASSERT_EQ(png.width, 640u);
    ASSERT_EQ(png.height, 480u);
    EXPECT_EQ(png.colourType, SPNG_COLOR_TYPE_TRUECOLOR);
    int mismatches = 0;
    for (std::size_t i = 0; i < std::size_t{640} * 480; ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            // The count rises on a mismatch only, and the first four are reported singly, so a
            // wholly wrong picture does not flood the log.
            if (png.rgb[i * 3 + k] != expected8(d[fb[i] * 3u + k]) && ++mismatches < 5) {
                ADD_FAILURE() << "pixel " << i << " component " << k;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The scale's ends and a middle value, as the window shows them.
    d[0] = 0, d[1] = 63, d[2] = 32;
    d[3] = 64 + 1, d[4] = 21, d[5] = 42;
    fb[0] = 0;
    fb[1] = 1;
    parse = parseScript("shot ends.png\n");
    loadScript(std::move(parse.commands));
    // This script ends with its shot, so the same poll delivers the close, which needs a handler
    // to return normally.
    setCloseHandler([] {});
    pollEvents();
    const Decoded ends = decodePng(readFile(folder.path / "ends.png"));
    ASSERT_EQ(ends.rgb.size(), 640u * 480u * 3u);
    EXPECT_EQ((std::vector<int>(ends.rgb.begin(), ends.rgb.begin() + 6)), (std::vector<int>{0, 255, 130, 4, 85, 170}));
}

TEST_F(HeadlessCaptureTest, ShotThatCannotBeWrittenEndsTheRunFailed) {
    // A missing folder, and a folder where the shot's file should be.
    std::filesystem::create_directories(folder.path / "shots" / "taken.png");
    const struct {
        std::filesystem::path dir;
        const char* name;
    } cases[] = {{folder.path / "gone", "lost.png"}, {folder.path / "shots", "taken.png"}};
    for (const auto& c : cases) {
        Options options;
        options.shotsDir = c.dir;
        ASSERT_TRUE(reset(options));
        ScriptParse parse = parseScript(std::string("wait 1\nshot ") + c.name + "\nwait 5\n");
        loadScript(std::move(parse.commands));
        ::testing::internal::CaptureStderr();
        EXPECT_NO_THROW(waitVerticalRetrace());  // the wait starts at the first delivery
        const int code = testing_support::haltCode([] { waitVerticalRetrace(); });
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, kExitWriteError) << c.name;
        EXPECT_NE(err.find(std::string("line 2: shot ") + c.name), std::string::npos) << err;
    }
}

std::uint8_t rampValue = 0;
void ramp(std::span<std::uint8_t> out) {
    for (std::uint8_t& sample : out) sample = rampValue++;
}

TEST_F(HeadlessCaptureTest, WavHoldsEverySampleOfTheStream) {
    Options options;
    options.wavPath = folder.path / "out.wav";
    ASSERT_TRUE(reset(options));
    waitVerticalRetrace();  // before the audio opens the stream runs on in silence
    rampValue = 0;
    ASSERT_TRUE(openAudio(ramp));
    for (int i = 0; i < 60; ++i) waitVerticalRetrace();
    shutdown();

    const std::vector<std::uint8_t> wav = readFile(options.wavPath);
    const std::uint32_t samples = static_cast<std::uint32_t>(61 * 11025 / 60);  // 11,208 samples in 61 frames
    testing_support::expectWav(wav, samples);
    // The 60 frames after the first hold 11,025 of the 11,208 samples, which leaves 183 for frame
    // 1. Behind the 44-byte header the ramp thus starts at byte 227, and its value wraps to 0
    // after 255.
    const std::size_t silent = samplesInFrame(1);
    for (std::size_t i = 0; i < silent; ++i) ASSERT_EQ(wav[44 + i], 0x80) << i;
    for (std::size_t i = silent; i < samples; ++i) ASSERT_EQ(wav[44 + i], static_cast<std::uint8_t>(i - silent)) << i;
}

TEST_F(HeadlessCaptureTest, WavIsCompleteWhenTheRunEndsByAFatalError) {
    Options options;
    options.wavPath = folder.path / "fatal.wav";
    ASSERT_TRUE(reset(options));
    ASSERT_TRUE(openAudio(ramp));
    ::testing::internal::CaptureStdout();
    // runProgram turns the fatal error's halt into a status, so control comes back here and the
    // test can go on to shutdown.
    const int status = runProgram([] {
        exitInit();
        for (int i = 0; i < 9; ++i) waitVerticalRetrace();
        FatalError("Koniec.");
    });
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    shutdown();  // what the program's end does after the report
    testing_support::expectWav(readFile(options.wavPath), static_cast<std::uint32_t>(9 * 11025 / 60));  // 1,653: odd, padded
}

TEST_F(HeadlessCaptureTest, WavThatCannotBeCreatedIsAnOptionError) {
    Options options;
    // The folder "no" does not exist. Unlike a missing shots folder, which reset accepts and which
    // fails when a shot is due, this is refused at once.
    options.wavPath = folder.path / "no" / "such.wav";
    std::string error;
    EXPECT_FALSE(reset(options, &error));
    EXPECT_NE(error.find("--wav"), std::string::npos);
}

}  // namespace
}  // namespace kalmir::platform::headless
