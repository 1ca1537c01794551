// spptool mod info / mod render, run as the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "storage/spp_header.h"
#include "tests/music/mod_builder.h"
#include "tests/runtime/wav_check.h"

namespace kalmir {
namespace {

namespace fs = std::filesystem;
using test::ModBuilder;
using testing_support::expectWav;

struct ToolRun {
    int status;
    std::string output;   // standard output and standard error
};

ToolRun spptool(const std::string& arguments) {
    const char* bin = std::getenv("KALMIR_BIN");
    const std::string program = (fs::path(bin ? bin : KALMIR_BINARY_DIR "/bin") / "spptool").string();
    const std::string command = "'" + program + "' " + arguments + " 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, ""};
    std::string output;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ModCommands : public ::testing::Test {
protected:
    // A folder of each test's own: ctest runs the tests side by side.
    fs::path dir = fs::path(KALMIR_BINARY_DIR) / "mod-commands-test" /
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
    void SetUp() override { fs::create_directories(dir); }
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    // Pattern 1 once: a note of sample 1 (200 bytes of 127, looped) at row 0.
    static ModBuilder oneNoteSong() {
        ModBuilder mod;
        mod.orders = {1};
        mod.setPatterns(2);
        mod.samples[0] = {100, 64, 10, 50, std::vector<std::uint8_t>(200, 0x7F)};
        mod.samples[3] = {4, 64, 0, 1, {}};
        mod.put(1, 0, 0, {1, 214, 0, 0});
        return mod;
    }
};

TEST_F(ModCommands, InfoListsOrdersPatternsAndSamples) {
    ModBuilder mod = oneNoteSong();
    mod.orders = {1, 0, 1};
    mod.signature = "FLT4";
    const auto path = write("INFO.MOD", mod.bytes());
    const ToolRun run = spptool("mod info '" + path + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("signature \"FLT4\""), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("orders (3): 1 0 1\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("patterns: 2\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("1: length 200 bytes, loop 20..120, volume 63\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("4: length 8 bytes, no loop, volume 63\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(" 2: "), std::string::npos) << run.output;
}

TEST_F(ModCommands, RenderWritesTheMixedStream) {
    const auto path = write("SONG.MOD", oneNoteSong().bytes());
    const auto out = (dir / "song.wav").string();
    const ToolRun run = spptool("mod render '" + path + "' -o '" + out + "' --seconds 2");
    ASSERT_EQ(run.status, 0) << run.output;
    const auto wav = readFile(out);
    expectWav(wav, 2 * 11025);
    // One row of silence first (1,322 samples of 0), then the note: 255 div 5.
    EXPECT_EQ(wav[44 + 1321], 0);
    EXPECT_EQ(wav[44 + 1322], 51);
    EXPECT_EQ(wav[44 + 2 * 11025 - 1], 51);   // looped: still sounding
}

TEST_F(ModCommands, RenderToStandardOutput) {
    const auto path = write("SONG.MOD", oneNoteSong().bytes());
    const auto out = (dir / "song.wav").string();
    ASSERT_EQ(spptool("mod render '" + path + "' -o '" + out + "' --seconds 1").status, 0);
    const ToolRun run = spptool("mod render '" + path + "' -o - --seconds 1 2>/dev/null");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(std::vector<std::uint8_t>(run.output.begin(), run.output.end()), readFile(out));
    EXPECT_FALSE(fs::exists(fs::current_path() / "-"));
}

// The default render is one pass of the song, then two seconds faded out (22,050 samples).
constexpr std::size_t kFade = 2 * 11025;

TEST_F(ModCommands, RenderLengthIsTheSongThenTwoSecondsFaded) {
    // 64 rows of 1,323 samples after the first row of silence (1,322 samples), the last one
    // sounding its full length: 1,322 + 64 × 1,323 = 85,994 samples. Its looped sample would
    // sound on for ever; the render stops there, not at the 10-minute limit.
    const auto path = write("LEN.MOD", oneNoteSong().bytes());
    const auto out = (dir / "len.wav").string();
    ASSERT_EQ(spptool("mod render '" + path + "' -o '" + out + "'").status, 0);
    expectWav(readFile(out), 85'994 + kFade);
    const ToolRun info = spptool("mod info '" + path + "'");
    EXPECT_NE(info.output.find("length: 7.80 s (85994 samples; the sequencer stops)"), std::string::npos) << info.output;

    // A song that jumps back to its start at row 16 (B00): 1,322 + 16 × 1,323 = 22,490 samples,
    // the sample that would process row 0 of order 0 again being the first one left out.
    ModBuilder looping = oneNoteSong();
    looping.put(1, 15, 2, {0, 0, 0x0B, 0x00});
    const auto loopPath = write("LOOP.MOD", looping.bytes());
    ASSERT_EQ(spptool("mod render '" + loopPath + "' -o '" + out + "'").status, 0);
    expectWav(readFile(out), 22'490 + kFade);
    const ToolRun loopInfo = spptool("mod info '" + loopPath + "'");
    EXPECT_NE(loopInfo.output.find("(22490 samples; comes back to order position 0, row 0)"), std::string::npos) << loopInfo.output;

    // A song of exactly one second: the silent row (1,322 samples), row 0 at speed 0 (one
    // sample), then rows 1..11 at speed 4 (882 samples each), row 11 breaking onto the end:
    // 1,322 + 1 + 11 × 882 = 11,025 samples, the last row's 882nd being the 11,025th.
    ModBuilder second;
    second.orders = {1};
    second.setPatterns(2);
    second.put(1, 0, 0, {0, 0, 0x0F, 0x00});
    second.put(1, 1, 0, {0, 0, 0x0F, 0x04});
    second.put(1, 11, 0, {0, 0, 0x0D, 0x00});
    const auto secondPath = write("SECOND.MOD", second.bytes());
    ASSERT_EQ(spptool("mod render '" + secondPath + "' -o '" + out + "'").status, 0);
    expectWav(readFile(out), 11025 + kFade);
}

TEST_F(ModCommands, TheFadeTakesALoopedSampleDownToItsMeanLevel) {
    // A looped sample of alternating full and empty bytes at a step of one byte a sample: the
    // mix swings between 51 and 0 while the song plays and fades to the middle after it.
    ModBuilder mod = oneNoteSong();
    std::vector<std::uint8_t> square(200);
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = i % 2 == 0 ? 0x7F : 0x80;
    mod.samples[0] = {100, 64, 10, 50, square};
    mod.put(1, 0, 0, {1, 325, 0, 0});   // 3,583,216 div 325 = 11,025 Hz: one byte a sample
    const auto path = write("FADE.MOD", mod.bytes());
    const auto out = (dir / "fade.wav").string();
    ASSERT_EQ(spptool("mod render '" + path + "' -o '" + out + "'").status, 0);
    const auto wav = readFile(out);
    expectWav(wav, 85'994 + kFade);
    const auto spread = [&](std::size_t from, std::size_t count) {
        const auto first = wav.begin() + 44 + static_cast<std::ptrdiff_t>(from);
        const auto [lo, hi] = std::minmax_element(first, first + static_cast<std::ptrdiff_t>(count));
        return int{*hi} - int{*lo};
    };
    EXPECT_EQ(spread(85'994 - 100, 100), 51);          // the song's end, at full level
    EXPECT_GE(spread(85'994, 100), 49);                // the fade starts where the song ends
    EXPECT_LE(spread(85'994 + kFade - 100, 100), 1);   // and ends at the middle, 25 or 26
    EXPECT_NEAR(wav[44 + 85'994 + kFade - 1], 25.5, 1.0);
}

TEST_F(ModCommands, SpeakerRenderPlaysPulseLevels) {
    const auto path = write("SPK.MOD", oneNoteSong().bytes());
    const auto out = (dir / "spk.wav").string();
    ASSERT_EQ(spptool("mod render '" + path + "' -o '" + out + "' --seconds 1 --device speaker").status, 0);
    const auto wav = readFile(out);
    expectWav(wav, 11025);
    // Mixed 0 is a pulse of 8 counts: high for 100 of 108, level 100 × 255 div 108 = 236.
    EXPECT_EQ(wav[44], 236);
    // Mixed 51 is a pulse of 76 × 108 div 255 = 32 counts: level 76 × 255 div 108 = 179.
    EXPECT_EQ(wav[44 + 1322], 179);
}

TEST_F(ModCommands, ErrorsAreOneLineAndStatus1) {
    ModBuilder bad = oneNoteSong();
    bad.signature = "m.k.";
    auto truncated = oneNoteSong().bytes();
    truncated.resize(2000);
    const std::string cases[] = {
        "mod info '" + (dir / "MISSING.MOD").string() + "'",
        "mod info '" + write("BAD.MOD", bad.bytes()) + "'",
        "mod render '" + write("CUT.MOD", truncated) + "' -o '" + (dir / "cut.wav").string() + "'",
        "mod render '" + write("OK.MOD", oneNoteSong().bytes()) + "' -o '" + (dir / "x.wav").string() + "' --device gus",
        "mod render '" + (dir / "OK.MOD").string() + "' -o '" + (dir / "x.wav").string() + "' --seconds 0",
        "mod render '" + (dir / "OK.MOD").string() + "' -o '" + (dir / "no-such-dir" / "x.wav").string() + "'",
    };
    for (const std::string& arguments : cases) {
        const ToolRun run = spptool(arguments);
        EXPECT_EQ(run.status, 1) << arguments << "\n" << run.output;
        ASSERT_FALSE(run.output.empty()) << arguments;
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << arguments << "\n" << run.output;
    }
}

}  // namespace
}  // namespace kalmir
