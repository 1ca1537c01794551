// The demo issue's background module, as the reader's own loader and sequencer take it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "music/mod_loader.h"
#include "music/player.h"

namespace kalmir {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> generatedModule() {
    const char* b = std::getenv("KALMIR_BIN");
    const std::string bin = b ? b : std::string(KALMIR_BINARY_DIR) + "/bin";
    const fs::path file = fs::temp_directory_path() / ("kalmir-music-test-" + std::to_string(::getpid()) + ".mod");
    EXPECT_EQ(std::system(("\"" + bin + "/gen_music\" \"" + file.string() + "\"").c_str()), 0);
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    fs::remove(file);
    return bytes;
}

TEST(DemoModule, LoadsAndLoopsThroughItsPositionJump) {
    const auto bytes = generatedModule();
    ASSERT_GT(bytes.size(), kModHeaderBytes);
    EXPECT_EQ(std::string(bytes.begin() + kModSignatureOffset, bytes.begin() + kModHeaderBytes), kModSignatures[0]);
    resetPlayer();
    ASSERT_EQ(loadModuleBytes(bytes, "KALMIR#1.MUS", 400000), ModResult::Loaded);
    EXPECT_EQ(player.patternCount, 4);
    for (std::size_t k = 1; k <= 6; ++k) EXPECT_GT(player.sampleSlots[k].length, 0u) << k;
    EXPECT_EQ(player.sampleSlots[7].length, 0u);
    player.mixRate = 11025;
    startPlayback();
    // The orders as they follow one another: the song never stops, and after its last order
    // the jump B01 takes it back to the second.
    std::vector<int> orders = {player.orderPosition};
    unsigned loud = 0;
    for (int i = 0; i < 11025 * 80 && orders.size() < 9; ++i) {
        const std::uint8_t v = mixerTick();
        loud += v > 120;
        ASSERT_NE(player.currentPattern, kStopped) << "stopped after order " << orders.back();
        if (player.orderPosition != orders.back()) orders.push_back(player.orderPosition);
    }
    EXPECT_EQ(orders, (std::vector<int>{0, 1, 2, 3, 4, 1, 2, 3, 4}));
    EXPECT_GT(loud, 1000u);  // it is music, not silence
    resetPlayer();
}

}  // namespace
}  // namespace kalmir
