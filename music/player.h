#pragma once
// The music player: one record for the loaded module, the sequencer and the four mixer
// channels, and the per-sample work that turns it into one unsigned 8-bit value. The mixer
// runs on the audio side (the callback of setMixRate); the main flow hands over through
// `currentPattern` (kStopped = the sequencer does not advance) and takes the audio lock around
// its writes.
#include <array>
#include <cstdint>
#include <vector>

namespace kalmir {

inline constexpr std::size_t kOrderEntries = 128;
inline constexpr std::size_t kRowsPerPattern = 64;
inline constexpr std::size_t kChannelCount = 4;
inline constexpr std::size_t kCellBytes = 4;
inline constexpr std::size_t kRowBytes = kChannelCount * kCellBytes;        // 16
inline constexpr std::size_t kPatternBytes = kRowsPerPattern * kRowBytes;   // 1024
inline constexpr std::size_t kSampleSlots = 31;                             // numbered 1..31
inline constexpr std::uint8_t kEndOfSong = 255;   // order entry that ends the song
inline constexpr std::uint8_t kStopped = 255;     // `currentPattern` of a stopped sequencer
inline constexpr std::uint8_t kMaxVolume = 63;
inline constexpr std::uint8_t kLastRow = 63;
inline constexpr std::uint32_t kPeriodClock = 3583216;   // frequency = kPeriodClock div period
inline constexpr std::uint32_t kDefaultSpeed = 6;        // fiftieths of a second per row
inline constexpr std::uint32_t kSpeedUnits = 50;

// Effect commands the player knows; every other command is ignored.
inline constexpr std::uint8_t kEffectVolumeSlide = 0x0A;
inline constexpr std::uint8_t kEffectPositionJump = 0x0B;
inline constexpr std::uint8_t kEffectSetVolume = 0x0C;
inline constexpr std::uint8_t kEffectPatternBreak = 0x0D;
inline constexpr std::uint8_t kEffectSetSpeed = 0x0F;

// The sound devices that `writeOutputSample` can feed; other values write nothing.
enum class OutputDevice : std::uint8_t { PcSpeaker = 1, ParallelDac = 2, SoundBlaster = 4 };

// One of the 31 sample slots of the module. Byte counts are kept exact in 32 bits, so
// samples and loops of 32,768 words or more keep their real size.
struct SampleSlot {
    std::vector<std::uint8_t> data;   // unsigned, 128 = silence
    std::uint8_t volume = 0;          // 0..63
    std::uint32_t loopStart = 0;      // bytes
    std::uint32_t loopEnd = 0;        // bytes, 0 = no loop; may lie beyond `length`
    std::uint32_t length = 0;         // bytes, 0 = empty slot
};

struct MixerChannel {
    const std::uint8_t* data = nullptr;   // the slot data last started here; read below `length` only
    std::uint32_t length = 0;
    std::uint32_t position = 65535;           // integer part of the play position, bytes
    std::uint16_t positionFraction = 65535;   // 1/65,536 byte
    std::uint32_t stepInteger = 1;            // advance per output sample
    std::uint16_t stepFraction = 0;
    std::uint8_t volumeDivisor = 1;           // 63 div volume; 0 = silent
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0;                // 0 = no loop
    std::uint8_t volume = kMaxVolume;
};

// An order table that ends the song at once.
constexpr std::array<std::uint8_t, kOrderEntries> filledOrderTable() {
    std::array<std::uint8_t, kOrderEntries> table{};
    table.fill(kEndOfSong);
    return table;
}

struct PlayerState {
    // Mixing rate, set by setMixRate.
    std::uint16_t mixRate = 0;
    // Sequencer.
    std::uint16_t rowCounter = 0;
    std::uint16_t rowLength = 0;
    std::uint8_t orderPosition = 0;
    std::uint8_t row = 0;
    std::uint8_t currentPattern = kStopped;
    bool breakPending = false;
    // Module, filled by loadModule.
    std::array<std::uint8_t, kOrderEntries> orderTable = filledOrderTable();
    std::vector<std::uint8_t> patternData;   // patternCount × 1024 bytes
    std::uint8_t patternCount = 0;
    std::array<SampleSlot, kSampleSlots + 1> sampleSlots{};   // index 0 unused, always empty
    std::array<MixerChannel, kChannelCount> channels{};
    // Output bookkeeping, owned by the sound output service.
    OutputDevice deviceKind = OutputDevice::PcSpeaker;
    std::uint16_t devicePort = 0;
    std::array<std::uint8_t, 256> speakerTable{};
    std::uint16_t systemTickDivisor = 0;
    std::uint16_t systemTickCounter = 0;
};

// The one player of the program.
extern PlayerState player;

// Back to the state at program start (tests, spptool).
void resetPlayer();

// Main flow, after loadModule: speed 6, order 0, row 0, then `currentPattern` last. Takes the
// audio lock. Leaves the channels and `rowCounter` alone.
void startPlayback();

// The work of one output sample: the sequencer step, then the mix. Audio side (lock held).
std::uint8_t mixerTick();

// Internal steps of mixerTick, reachable for tests.
void processRow();
void startNote(std::size_t channel, std::uint8_t sampleNumber, std::uint32_t frequency);
void applyEffect(std::size_t channel, std::uint8_t command, std::uint8_t parameter);
std::uint8_t mixChannels();

// The order entry at `position`; positions past the table read as the end of the song.
std::uint8_t orderEntry(std::uint8_t position);

// Samples per row for a speed in fiftieths of a second at the current mix rate.
std::uint16_t rowLengthForSpeed(std::uint32_t speed);

}  // namespace kalmir
