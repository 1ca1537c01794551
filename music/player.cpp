#include "music/player.h"

#include <algorithm>
#include <cmath>

#include "platform/platform.h"

namespace kalmir {

PlayerState player;

namespace {

// b div d for every byte b and every divisor d (row 0: silence), so the mixer divides by a
// table look-up. Only the rows of the four current divisors are ever touched.
constexpr std::array<std::array<std::uint8_t, 256>, 256> makeDivideTable() {
    std::array<std::array<std::uint8_t, 256>, 256> table{};
    for (std::size_t d = 1; d < 256; ++d) {
        for (std::size_t b = 0; b < 256; ++b) table[d][b] = static_cast<std::uint8_t>(b / d);
    }
    return table;
}
constexpr auto kDivideTable = makeDivideTable();

// The two hexadecimal digits of a parameter read as decimal digits (B10 is order 10).
constexpr std::uint8_t decimalParameter(std::uint8_t x) {
    return static_cast<std::uint8_t>((x >> 4) * 10 + (x & 0x0F));
}

// Keeps the invariant: divisor = 63 div volume, 0 for volume 0.
void setVolume(MixerChannel& ch, std::uint8_t volume) {
    ch.volume = volume;
    ch.volumeDivisor = static_cast<std::uint8_t>(volume == 0 ? 0 : kMaxVolume / volume);
}

}  // namespace

void resetPlayer() { player = PlayerState{}; }

std::uint8_t orderEntry(std::uint8_t position) {
    // The table has 128 entries; a position past it (no end marker, or a jump there) ends the song.
    return position < kOrderEntries ? player.orderTable[position] : kEndOfSong;
}

std::uint16_t rowLengthForSpeed(std::uint32_t speed) {
    const std::uint32_t samples = speed * player.mixRate / kSpeedUnits;
    // Only rates far above 11,025 Hz can pass 16 bits; the slowest row is kept then.
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(samples, 65535));
}

void startPlayback() {
    platform::lockAudio();
    const double samples = std::trunc(player.mixRate * static_cast<double>(kDefaultSpeed) / kSpeedUnits);
    player.rowLength = static_cast<std::uint16_t>(std::min(samples, 65535.0));
    player.row = 0;
    player.orderPosition = 0;
    player.currentPattern = player.orderTable[0];   // last: this starts the sequencer
    platform::unlockAudio();
}

void startNote(std::size_t channel, std::uint8_t sampleNumber, std::uint32_t frequency) {
    if (sampleNumber > kSampleSlots) return;
    const SampleSlot& slot = player.sampleSlots[sampleNumber];
    // Without a mix rate nothing can be pitched (setMixRate always comes first).
    if (slot.length == 0 || player.mixRate == 0) return;
    MixerChannel& ch = player.channels[channel];
    setVolume(ch, slot.volume);
    ch.position = 0;
    ch.positionFraction = 0;
    ch.length = slot.length;
    ch.loopStart = slot.loopStart;
    ch.loopEnd = slot.loopEnd;
    ch.data = slot.data.data();
    const std::uint32_t rate = player.mixRate;
    ch.stepInteger = frequency / rate;
    // 65,535, not 65,536: the step comes out a hair short, as it always has (intended).
    ch.stepFraction = static_cast<std::uint16_t>((frequency % rate) * 65535u / rate);
}

void applyEffect(std::size_t channel, std::uint8_t command, std::uint8_t parameter) {
    MixerChannel& ch = player.channels[channel];
    switch (command) {
        case kEffectVolumeSlide: {
            // Once per row, both nibbles at once; the down test comes first (A13 on 2 gives 0).
            const std::uint8_t down = parameter & 0x0F;
            const std::uint8_t up = parameter >> 4;
            if (ch.volume < down) {
                setVolume(ch, 0);
            } else {
                const unsigned v = ch.volume - down + up;
                setVolume(ch, static_cast<std::uint8_t>(std::min<unsigned>(v, kMaxVolume)));
            }
            break;
        }
        case kEffectPositionJump:
            if (player.breakPending) break;
            player.breakPending = true;
            player.row = 0;
            player.orderPosition = decimalParameter(parameter);
            player.currentPattern = orderEntry(player.orderPosition);
            break;
        case kEffectSetVolume:
            setVolume(ch, std::min(parameter, kMaxVolume));
            break;
        case kEffectPatternBreak: {
            if (player.breakPending) break;
            player.breakPending = true;
            const std::uint8_t target = decimalParameter(parameter);
            // A row past the pattern starts the next pattern at its first row (the original
            // read the cells beyond the pattern).
            player.row = target > kLastRow ? 0 : target;
            ++player.orderPosition;
            player.currentPattern = orderEntry(player.orderPosition);
            break;
        }
        case kEffectSetSpeed:
            // Every value is a speed in fiftieths of a second; no tempo reading (intended).
            player.rowLength = rowLengthForSpeed(parameter);
            break;
        default:
            break;
    }
}

void processRow() {
    // The loader keeps every order entry below patternCount; state built by hand may not.
    if (player.currentPattern >= player.patternCount) {
        player.currentPattern = kStopped;
        return;
    }
    const std::uint8_t* cell =
        player.patternData.data() + std::size_t{player.currentPattern} * kPatternBytes + std::size_t{player.row} * kRowBytes;
    player.breakPending = false;
    for (std::size_t c = 0; c < kChannelCount; ++c, cell += kCellBytes) {
        const std::uint8_t sample = static_cast<std::uint8_t>((cell[0] & 0xF0) | (cell[2] >> 4));
        const unsigned period = ((cell[0] & 0x0Fu) << 8) | cell[1];
        // Periods below 55 give frequencies above 16 bits; they are kept exact in 32.
        if (sample != 0 && period != 0) startNote(c, sample, kPeriodClock / period);
        applyEffect(c, cell[2] & 0x0F, cell[3]);
    }
    if (!player.breakPending) {
        ++player.row;
        if (player.row > kLastRow) {
            player.row = 0;
            ++player.orderPosition;
            player.currentPattern = orderEntry(player.orderPosition);
        }
    }
}

std::uint8_t mixChannels() {
    unsigned total = 0;
    for (MixerChannel& ch : player.channels) {
        std::uint32_t p = ch.position;
        if (ch.loopEnd != 0 && ch.loopEnd < p) p = ch.loopStart;
        if (ch.length < p) continue;
        const std::uint32_t fraction = std::uint32_t{ch.positionFraction} + ch.stepFraction;
        ch.positionFraction = static_cast<std::uint16_t>(fraction);
        p += ch.stepInteger + (fraction >> 16);
        ch.position = p;
        // The advanced position is read; at or past the end the channel gives nothing.
        if (p >= ch.length) continue;
        total += kDivideTable[ch.volumeDivisor][ch.data[p]];
    }
    // Divided by 5, not 4 (intended): the result stays within 0..204.
    return static_cast<std::uint8_t>(total / 5);
}

std::uint8_t mixerTick() {
    if (player.currentPattern != kStopped) {
        ++player.rowCounter;
        if (player.rowCounter >= player.rowLength) {
            processRow();
            player.rowCounter = 0;
        }
    }
    return mixChannels();
}

}  // namespace kalmir
