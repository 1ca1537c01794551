#pragma once
// What a backend's window shows, kept beside the framebuffer so that a present redraws only
// the rows that changed: rows whose pixels differ from what is shown, and rows that use a DAC
// entry that changed. The reader redraws something on every pass (the clock line) and an
// open pop-up changes one palette entry every frame, so comparing and converting the whole
// screen each frame would be most of what an idle reader costs.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/platform.h"

namespace kalmir::platform {

// Rows first..last (inclusive); empty when last < first.
struct RowRange {
    int first = kScreenHeight;
    int last = -1;
    void add(int y) {
        first = std::min(first, y);
        last = std::max(last, y);
    }
    bool empty() const { return last < first; }
};

struct ShownScreen {
    static constexpr std::size_t kShownBytes = std::size_t{kScreenWidth} * kScreenHeight;

    std::array<std::uint8_t, kShownBytes> pixels{};
    std::array<std::uint8_t, kDacBytes> dac{};
    // The colours each shown row uses, as a 256-bit set.
    std::array<std::array<std::uint64_t, 4>, kScreenHeight> rowColours{};
    // Set when the window must be drawn whole (new, resized, uncovered, or a present failed).
    bool mustPresent = true;
    // With the writers reporting their rows, only the rows written since the last present
    // are compared with what is shown.
    bool trackingWrites = false;
    std::array<bool, kScreenHeight> rowWritten{};
    bool anyRowWritten = false;
};

// Switched on, nothing written before is known: the next present compares everything.
inline void trackWrites(ShownScreen& shown, bool on) {
    if (on && !shown.trackingWrites) shown.mustPresent = true;
    shown.trackingWrites = on;
}

inline void markRowsWritten(ShownScreen& shown, int y, int count) {
    const int first = std::max(0, y);
    const int end = std::min(kScreenHeight, y + std::max(0, count));
    for (int row = first; row < end; ++row) shown.rowWritten[static_cast<std::size_t>(row)] = true;
    if (first < end) shown.anyRowWritten = true;
}

// The rows to redraw: all of them when the window must be drawn whole; else the rows whose
// pixels changed (without tracking, from the first to the last changed row) and the rows that
// show a DAC entry that changed.
inline RowRange rowsToRedraw(const ShownScreen& shown, std::span<const std::uint8_t, kFramebufferBytes> framebuffer,
                             std::span<const std::uint8_t, kDacBytes> dac) {
    RowRange rows;
    if (shown.mustPresent) return {0, kScreenHeight - 1};
    const std::uint8_t* now = framebuffer.data();
    const std::uint8_t* was = shown.pixels.data();
    auto rowDiffers = [&](int y) {
        const std::size_t at = std::size_t(y) * kScreenWidth;
        return std::memcmp(now + at, was + at, kScreenWidth) != 0;
    };
    if (shown.trackingWrites) {
        if (shown.anyRowWritten) {
            for (int y = 0; y < kScreenHeight; ++y) {
                if (shown.rowWritten[static_cast<std::size_t>(y)] && rowDiffers(y)) rows.add(y);
            }
        }
    } else {
        for (int y = 0; y < kScreenHeight; ++y) {
            if (rowDiffers(y)) {
                rows.add(y);
                break;
            }
        }
        for (int y = kScreenHeight - 1; y > rows.first; --y) {
            if (rowDiffers(y)) {
                rows.add(y);
                break;
            }
        }
    }
    if (std::memcmp(shown.dac.data(), dac.data(), kDacBytes) == 0) return rows;
    std::array<std::uint64_t, 4> changed{};
    for (std::size_t i = 0; i < 256; ++i) {
        if (std::memcmp(&shown.dac[i * 3], &dac[i * 3], 3) != 0) changed[i / 64] |= std::uint64_t{1} << (i % 64);
    }
    for (int y = 0; y < kScreenHeight; ++y) {
        if (y >= rows.first && y <= rows.last) continue;
        const auto& used = shown.rowColours[static_cast<std::size_t>(y)];
        if ((used[0] & changed[0]) | (used[1] & changed[1]) | (used[2] & changed[2]) | (used[3] & changed[3])) rows.add(y);
    }
    return rows;
}

// Takes `rows` (from rowsToRedraw) and the DAC as shown, and starts the next round of
// written rows. A DAC change that no shown pixel uses is taken too: nothing to redraw for it.
inline void takeShownRows(ShownScreen& shown, std::span<const std::uint8_t, kFramebufferBytes> framebuffer,
                          std::span<const std::uint8_t, kDacBytes> dac, const RowRange& rows) {
    shown.rowWritten.fill(false);
    shown.anyRowWritten = false;
    std::memcpy(shown.dac.data(), dac.data(), kDacBytes);
    if (rows.empty()) return;
    const std::size_t from = std::size_t(rows.first) * kScreenWidth;
    const std::size_t count = std::size_t(rows.last - rows.first + 1) * kScreenWidth;
    std::memcpy(shown.pixels.data() + from, framebuffer.data() + from, count);
    shown.mustPresent = false;
    for (int y = rows.first; y <= rows.last; ++y) {
        auto& used = shown.rowColours[static_cast<std::size_t>(y)];
        used = {};
        const std::uint8_t* source = shown.pixels.data() + from + std::size_t(y - rows.first) * kScreenWidth;
        for (int x = 0; x < kScreenWidth; ++x) used[source[x] / 64u] |= std::uint64_t{1} << (source[x] % 64u);
    }
}

}  // namespace kalmir::platform
