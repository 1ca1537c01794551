#pragma once
// Small hand-made MOD modules for the music tests: a header, an order table, patterns with
// cells put one by one, and sample data, laid out byte for byte as the format says.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "music/mod_loader.h"

namespace kalmir::test {

struct ModSample {
    std::uint16_t lengthWords = 0;
    std::uint8_t volume = 64;
    std::uint16_t loopStartWords = 0;
    std::uint16_t loopLengthWords = 1;
    std::vector<std::uint8_t> data;   // signed bytes as stored; padded or cut to the length
};

struct ModCell {
    std::uint8_t sample = 0;
    std::uint16_t period = 0;
    std::uint8_t command = 0;
    std::uint8_t parameter = 0;
};

struct ModBuilder {
    std::vector<std::uint8_t> orders = {0};   // the rest of the 128 entries are 0
    std::string_view signature = kModSignatures[0];
    std::size_t patternCount = 1;             // patterns written to the file
    std::vector<std::uint8_t> patterns = std::vector<std::uint8_t>(kPatternBytes, 0);
    ModSample samples[kSampleSlots] = {};

    void setPatterns(std::size_t count) {
        patternCount = count;
        patterns.assign(count * kPatternBytes, 0);
    }

    void put(std::size_t pattern, std::size_t row, std::size_t channel, ModCell cell) {
        std::uint8_t* b = &patterns[pattern * kPatternBytes + row * kRowBytes + channel * kCellBytes];
        b[0] = static_cast<std::uint8_t>((cell.sample & 0xF0) | ((cell.period >> 8) & 0x0F));
        b[1] = static_cast<std::uint8_t>(cell.period);
        b[2] = static_cast<std::uint8_t>(((cell.sample & 0x0F) << 4) | (cell.command & 0x0F));
        b[3] = cell.parameter;
    }

    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out(kModHeaderBytes, 0);
        std::memcpy(out.data(), "test module", 11);
        for (std::size_t k = 0; k < kSampleSlots; ++k) {
            std::uint8_t* h = &out[modSampleHeaderAt(k + 1)];
            const ModSample& s = samples[k];
            h[kModSampleLengthAt] = static_cast<std::uint8_t>(s.lengthWords >> 8);
            h[kModSampleLengthAt + 1] = static_cast<std::uint8_t>(s.lengthWords);
            h[kModSampleVolumeAt] = s.volume;
            h[kModSampleLoopStartAt] = static_cast<std::uint8_t>(s.loopStartWords >> 8);
            h[kModSampleLoopStartAt + 1] = static_cast<std::uint8_t>(s.loopStartWords);
            h[kModSampleLoopLengthAt] = static_cast<std::uint8_t>(s.loopLengthWords >> 8);
            h[kModSampleLoopLengthAt + 1] = static_cast<std::uint8_t>(s.loopLengthWords);
        }
        out[kModSongLengthOffset] = static_cast<std::uint8_t>(orders.size());
        for (std::size_t i = 0; i < orders.size() && i < kOrderEntries; ++i) out[kModOrderTableOffset + i] = orders[i];
        for (std::size_t i = 0; i < 4; ++i) out[kModSignatureOffset + i] = static_cast<std::uint8_t>(signature[i]);
        out.insert(out.end(), patterns.begin(), patterns.begin() + static_cast<std::ptrdiff_t>(patternCount * kPatternBytes));
        for (const ModSample& s : samples) {
            std::vector<std::uint8_t> data = s.data;
            data.resize(std::size_t{s.lengthWords} * 2, 0);
            out.insert(out.end(), data.begin(), data.end());
        }
        return out;
    }
};

}  // namespace kalmir::test
