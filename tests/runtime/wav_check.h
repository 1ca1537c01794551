#pragma once
// The one WAV writer's output (runtime/wav.h) checked in tests: 8-bit mono PCM at 11,025 Hz,
// `samples` bytes of data, an odd count padded by one byte that the RIFF size includes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/spp_header.h"

namespace kalmir::testing_support {

inline void expectWav(const std::vector<std::uint8_t>& wav, std::size_t samples) {
    const std::size_t pad = samples % 2;
    ASSERT_EQ(wav.size(), 44 + samples + pad);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(readLe32(wav, 4), 36 + samples + pad);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(readLe32(wav, 16), 16u);
    EXPECT_EQ(readLe16(wav, 20), 1);  // PCM
    EXPECT_EQ(readLe16(wav, 22), 1);  // mono
    EXPECT_EQ(readLe32(wav, 24), 11025u);
    EXPECT_EQ(readLe32(wav, 28), 11025u);
    EXPECT_EQ(readLe16(wav, 32), 1);
    EXPECT_EQ(readLe16(wav, 34), 8);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(readLe32(wav, 40), samples);
}

}  // namespace kalmir::testing_support
