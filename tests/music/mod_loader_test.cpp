/*
 * Builds small modules in memory, loads them and compares the shared player state with values
 * worked out by hand. The memory route goes from ModBuilder bytes through loadModuleBytes, with
 * parseModule and installModule also called on their own, while the file route writes the same
 * bytes to disk and calls loadModule. Three outcomes are kept apart: a loaded module, a refusal
 * that leaves the player empty, and a program halt with an exit code and a file name. Player and
 * exit state are global, so they are reset before a test and again inside loops where an earlier
 * case could hide a failure.
 */
#include "music/mod_loader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "music/player.h"
#include "platform/platform.h"
#include "runtime/exit.h"
#include "tests/music/mod_builder.h"
#include "tests/runtime/halt_code.h"

namespace kalmir {
namespace {

using test::ModBuilder;

// The largest 32-bit value, passed as the free memory so that the size check cannot be what
// refuses a test module.
constexpr std::uint32_t kPlenty = 0xFFFFFFFFu;

// The bytes are held in a local so that they outlive the call that reads them. TEST.MOD is just a
// label here; no such file is opened.
ModResult load(const ModBuilder& mod) {
    const auto bytes = mod.bytes();
    return loadModuleBytes(bytes, "TEST.MOD", kPlenty);
}

// For input expected to end the program: the ModResult is dropped, because a load that halts gives
// none, and the exit code is returned in its place.
int haltCode(std::span<const std::uint8_t> bytes) {
    return testing_support::haltCode([&] { loadModuleBytes(bytes, "TEST.MOD", kPlenty); });
}

// What a refused load must leave behind. An empty order table is filled with end markers rather
// than zeros, since 0 is a valid pattern number. Channels and sequencer position are not looked
// at.
void expectEmptyPlayer() {
    for (std::uint8_t entry : player.orderTable) EXPECT_EQ(entry, kEndOfSong);
    EXPECT_EQ(player.patternCount, 0);
    EXPECT_TRUE(player.patternData.empty());
    for (const SampleSlot& slot : player.sampleSlots) {
        EXPECT_EQ(slot.length, 0u);
        EXPECT_TRUE(slot.data.empty());
    }
}

class ModLoader : public ::testing::Test {
protected:
    void SetUp() override {
        resetPlayer();
        exitState.currentFileName.clear();
    }
};

// Zeros at the end of the table cannot be told from padding, so they become end markers. The
// pattern count is one more than the highest number in the table, with 255 skipped: {0, 255, 3}
// gives 4, although the song ends at the second entry.
TEST_F(ModLoader, OrderTableTrailingZerosAndPatternCount) {
    struct Case {
        std::vector<std::uint8_t> orders;   // first entries; the rest are 0
        std::vector<std::uint8_t> expected; // first entries after loading; the rest are 255
        std::uint8_t patternCount;
    };
    const Case cases[] = {
        {{0, 1, 2}, {0, 1, 2}, 3},
        {{1, 0}, {1}, 2},                        // the last real entry, pattern 0, is lost
        {{}, {}, 1},                             // all zeros: all 255, one pattern still read
        {{0, 255, 3}, {0, 255, 3}, 4},           // a pattern named after the end is read
        {{2, 0, 0, 1}, {2, 0, 0, 1}, 3},         // zeros inside the song stay
    };
    for (const Case& c : cases) {
        resetPlayer();
        ModBuilder mod;
        mod.orders = c.orders;
        // The file holds exactly the expected number of patterns, so a loader that counted too
        // many would run out of bytes and halt.
        mod.setPatterns(c.patternCount);
        ASSERT_EQ(load(mod), ModResult::Loaded);
        EXPECT_EQ(player.patternCount, c.patternCount);
        EXPECT_EQ(player.patternData.size(), c.patternCount * 1024u);
        for (std::size_t i = 0; i < kOrderEntries; ++i) {
            // Past the listed entries the end marker is wanted, which checks the whole table and
            // not just its start.
            const std::uint8_t want = i < c.expected.size() ? c.expected[i] : kEndOfSong;
            EXPECT_EQ(player.orderTable[i], want) << "entry " << i << " of case with " << c.orders.size() << " orders";
        }
    }
}

// Entries run 127, 126, … 1, 0. The single closing 0 counts as padding, so entry 126 keeps its 1
// and entry 127 becomes the end marker. The highest number is 127, hence 128 patterns.
TEST_F(ModLoader, FullTableWithoutEndMarkerAnd128Patterns) {
    ModBuilder mod;
    mod.orders.resize(128);
    for (std::size_t i = 0; i < 128; ++i) mod.orders[i] = static_cast<std::uint8_t>(127 - i);   // ends in 0
    mod.setPatterns(128);
    // A mark on the first byte of the last pattern, offset 130,048, shows that the data was read
    // that far and kept in place.
    mod.patterns[127 * 1024] = 0xAB;
    ASSERT_EQ(load(mod), ModResult::Loaded);
    EXPECT_EQ(player.patternCount, 128);
    EXPECT_EQ(player.patternData[127 * 1024], 0xAB);
    EXPECT_EQ(player.orderTable[126], 1);
    EXPECT_EQ(player.orderTable[127], kEndOfSong);
}

TEST_F(ModLoader, PatternNumberAbove127IsNotForThisPlayer) {
    ModBuilder mod;
    mod.orders = {0, 128};
    // Pattern 128 is really present, so the refusal comes from its number and not from a file that
    // is too short.
    mod.setPatterns(129);
    EXPECT_EQ(load(mod), ModResult::NotRecognised);
    expectEmptyPlayer();
}

// Header values count 16-bit words and slots hold bytes, so everything is doubled: start 10 and
// length 20 give a loop from 20 to (10 + 20) × 2 = 60. Volumes above 63 are stored as 63.
TEST_F(ModLoader, SampleHeadersLoopsAndVolumes) {
    struct Case {
        std::uint16_t lengthWords, loopStartWords, loopLengthWords;
        std::uint8_t volume;
        std::uint32_t length, loopStart, loopEnd;
        std::uint8_t storedVolume;
    };
    const Case cases[] = {
        {500, 0, 1, 40, 1000, 0, 0, 40},        // one word at 0: no loop
        {500, 0, 0, 64, 1000, 0, 0, 63},        // length 0 at 0: loopEnd 0, no loop; 64 becomes 63
        {500, 100, 1, 63, 1000, 200, 202, 63},  // a real one-word loop
        {500, 10, 20, 0, 1000, 20, 60, 0},
        {500, 250, 300, 255, 1000, 500, 1100, 63},   // past the end: kept as it stands
        {500, 500, 10, 1, 1000, 1000, 1020, 1},      // wholly beyond: kept too
        {0x8000, 0x4000, 0x4000, 10, 65536, 32768, 65536, 10},   // 32,768 words: exact in 32 bits
        {0xFFFF, 0xFFF0, 0x000F, 10, 131070, 131040, 131070, 10},
    };
    for (const Case& c : cases) {
        resetPlayer();
        ModBuilder mod;
        // Headers are numbered from 0 and slots from 1, so header 4 fills slot 5. ModSample takes
        // the volume second, unlike Case, where it follows the loop fields.
        mod.samples[4] = {c.lengthWords, c.volume, c.loopStartWords, c.loopLengthWords, {}};
        ASSERT_EQ(load(mod), ModResult::Loaded);
        const SampleSlot& slot = player.sampleSlots[5];
        EXPECT_EQ(slot.length, c.length) << c.lengthWords;
        EXPECT_EQ(slot.data.size(), c.length);
        EXPECT_EQ(slot.loopStart, c.loopStart) << c.loopStartWords;
        EXPECT_EQ(slot.loopEnd, c.loopEnd) << c.loopStartWords << "+" << c.loopLengthWords;
        EXPECT_EQ(slot.volume, c.storedVolume);
    }
}

// Conversion adds 128 modulo 256: 0x00 becomes 0x80 and 0xFF becomes 0x7F. Different bytes in the
// two samples show where the second one starts; a stray byte taken for the empty slot between them
// would shift it.
TEST_F(ModLoader, SamplesFollowPatternsInOrderAndBecomeUnsigned) {
    ModBuilder mod;
    mod.orders = {1};
    mod.setPatterns(2);
    mod.samples[0] = {2, 64, 0, 1, {0x00, 0x7F, 0x80, 0xFF}};
    mod.samples[2] = {1, 64, 0, 1, {0x01, 0xFE}};   // slot 2 is empty and takes no bytes
    ASSERT_EQ(load(mod), ModResult::Loaded);
    EXPECT_EQ(player.sampleSlots[1].data, (std::vector<std::uint8_t>{0x80, 0xFF, 0x00, 0x7F}));
    EXPECT_EQ(player.sampleSlots[2].length, 0u);
    EXPECT_EQ(player.sampleSlots[3].data, (std::vector<std::uint8_t>{0x81, 0x7E}));
}

TEST_F(ModLoader, SignaturesExactAndCaseSensitive) {
    struct Case {
        std::string_view signature;
        ModResult result;
    };
    const Case cases[] = {{"M.K.", ModResult::Loaded}, {"FLT4", ModResult::Loaded}, {"m.k.", ModResult::NotRecognised},
                          {"flt4", ModResult::NotRecognised}, {"M!K!", ModResult::NotRecognised}, {"4CHN", ModResult::NotRecognised},
                          {"FLT8", ModResult::NotRecognised}};
    for (const Case& c : cases) {
        // Each load starts from a loaded module, to see that a refused one leaves nothing behind.
        ModBuilder good;
        good.samples[0] = {8, 30, 0, 1, {}};
        // Fills the player first; without this, the emptiness check after a refusal would pass
        // even if the loader had cleared nothing.
        ASSERT_EQ(load(good), ModResult::Loaded);
        ModBuilder mod;
        mod.signature = c.signature;
        mod.samples[0] = {8, 30, 0, 1, {}};
        EXPECT_EQ(load(mod), c.result) << c.signature;
        if (c.result != ModResult::Loaded) expectEmptyPlayer();
        // The name is cleared whenever the loader returns, whether it accepted or refused the
        // module.
        EXPECT_TRUE(exitState.currentFileName.empty());
    }
}

TEST_F(ModLoader, ShortFilesEndTheProgramWithReadError) {
    ModBuilder mod;
    mod.orders = {0, 2};
    mod.setPatterns(3);
    mod.samples[0] = {100, 64, 0, 1, {}};
    const auto whole = mod.bytes();
    // One cut for each stage of reading: no bytes at all, a header one byte short of 1,084, the
    // third pattern lacking its last byte (4,155 bytes), and the sample data lacking its last
    // byte.
    const std::size_t cuts[] = {0, 1083, 1084 + 3 * 1024 - 1, whole.size() - 1};
    for (std::size_t cut : cuts) {
        resetPlayer();
        // Cleared on each pass, or the name left by the previous cut would satisfy the check
        // below.
        exitState.currentFileName.clear();
        EXPECT_EQ(haltCode(std::span(whole).first(cut)), kExitReadError) << cut;
        EXPECT_EQ(exitState.currentFileName, "TEST.MOD");
    }
    // An order table naming more patterns than the file holds.
    ModBuilder missing;
    // The highest number is 5, so six patterns are needed and the file has five.
    missing.orders = {0, 5};
    missing.setPatterns(5);
    EXPECT_EQ(haltCode(missing.bytes()), kExitReadError);
}

TEST_F(ModLoader, ParseFillsTheCallersRecordAndOnlyInstallTouchesThePlayer) {
    ModBuilder mod;
    mod.orders = {0, 1};
    mod.setPatterns(2);
    mod.samples[0] = {8, 30, 0, 1, {}};
    const auto bytes = mod.bytes();
    LoadedModule module;
    // Parsing writes to the caller's record alone, which is why the player must still be empty
    // afterwards.
    ASSERT_EQ(parseModule(bytes, module), ModResult::Loaded);
    EXPECT_EQ(module.patternCount, 2);
    EXPECT_EQ(module.sampleSlots[1].length, 16u);
    expectEmptyPlayer();
    // The record is moved from here, so later checks read the player and not `module`.
    installModule(std::move(module));
    EXPECT_EQ(player.patternCount, 2);
    EXPECT_EQ(player.sampleSlots[1].length, 16u);
    EXPECT_EQ(player.sampleSlots[1].volume, 30);

    // A cut-short file is a result of the parse; only the loaders end the program on it.
    resetPlayer();
    LoadedModule cut;
    EXPECT_EQ(parseModule(std::span(bytes).first(bytes.size() - 1), cut), ModResult::CutShort);
    EXPECT_EQ(parseModule(std::span(bytes).first(kModHeaderBytes - 1), cut), ModResult::CutShort);
    EXPECT_TRUE(exitState.currentFileName.empty());
    expectEmptyPlayer();
}

TEST_F(ModLoader, SizeCheckAgainstFreeMemory) {
    ModBuilder mod;
    const auto bytes = mod.bytes();
    // The limit is inclusive: one byte less than the file size is refused, exactly the file size
    // is enough.
    EXPECT_EQ(loadModuleBytes(bytes, "TEST.MOD", static_cast<std::uint32_t>(bytes.size() - 1)), ModResult::TooLarge);
    expectEmptyPlayer();
    EXPECT_EQ(loadModuleBytes(bytes, "TEST.MOD", static_cast<std::uint32_t>(bytes.size())), ModResult::Loaded);
}

TEST_F(ModLoader, LoadStopsTheSequencerAndSilencesChannelsFirst) {
    ModBuilder first;
    // Pattern 1 rather than 0, because a lone 0 would turn into end markers and playback would
    // have nothing to start.
    first.orders = {1};
    first.setPatterns(2);
    for (int k = 0; k < 5; ++k) first.samples[k] = {50, 64, 0, 1, {}};
    ASSERT_EQ(load(first), ModResult::Loaded);
    // A note's step is its frequency divided by the mix rate, so the rate must be set before
    // startNote.
    player.mixRate = 11025;
    startPlayback();
    // Uses slot 5, which the second module leaves empty: a channel still sounding after that load
    // would be playing a sample that is gone.
    startNote(2, 5, 8372);
    ASSERT_EQ(player.channels[2].length, 100u);
    ASSERT_NE(player.currentPattern, kStopped);

    ModBuilder second;
    second.samples[0] = {20, 64, 0, 1, {}};
    ASSERT_EQ(load(second), ModResult::Loaded);
    EXPECT_EQ(player.currentPattern, kStopped);
    for (const MixerChannel& ch : player.channels) EXPECT_EQ(ch.length, 0u);
    EXPECT_EQ(player.sampleSlots[1].length, 40u);
    // Slots are replaced as a whole, so those the new module does not use must not keep the old
    // samples.
    for (std::size_t k = 2; k <= 5; ++k) {
        EXPECT_EQ(player.sampleSlots[k].length, 0u) << k;
        EXPECT_TRUE(player.sampleSlots[k].data.empty()) << k;
    }
}

class ModLoaderFile : public ModLoader {
protected:
    std::filesystem::path dir = std::filesystem::path(KALMIR_BINARY_DIR) / "music-loader-test";
    void SetUp() override {
        // The override hides the base version, so the player and exit state are reset by this
        // explicit call.
        ModLoader::SetUp();
        std::filesystem::create_directories(dir);
    }
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const auto path = (dir / name).string();
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
};

TEST_F(ModLoaderFile, DiskFileLoadsLikeBytes) {
    ModBuilder mod;
    mod.orders = {0, 1};
    mod.setPatterns(2);
    // Header 6 fills slot 7. Start 1 and length 2 in words give a loop from byte 2 to byte 6, the
    // end of the sample.
    mod.samples[6] = {3, 20, 1, 2, {1, 2, 3, 4, 5, 6}};
    const auto path = write("GOOD.MOD", mod.bytes());
    ASSERT_EQ(loadModule(path), ModResult::Loaded);
    EXPECT_TRUE(exitState.currentFileName.empty());
    EXPECT_EQ(player.patternCount, 2);
    EXPECT_EQ(player.sampleSlots[7].data, (std::vector<std::uint8_t>{129, 130, 131, 132, 133, 134}));
    EXPECT_EQ(player.sampleSlots[7].loopStart, 2u);
    EXPECT_EQ(player.sampleSlots[7].loopEnd, 6u);
}

TEST_F(ModLoaderFile, ModuleCopiedInLowerCaseIsFound) {
    ModBuilder mod;
    mod.setPatterns(1);
    // Written in lower case and asked for in upper case; on a case-sensitive file system an exact
    // lookup would miss it.
    write("kalmir#1.mus", mod.bytes());
    EXPECT_EQ(loadModule((dir / "KALMIR#1.MUS").string()), ModResult::Loaded);
    EXPECT_EQ(player.patternCount, 1);
}

TEST_F(ModLoaderFile, MissingAndTruncatedFilesAreFatalAndNamed) {
    const auto missing = (dir / "NOPE.MUS").string();
    EXPECT_EQ(testing_support::haltCode([&] { loadModule(missing); }), kExitFileNotFound);
    EXPECT_EQ(exitState.currentFileName, missing);

    ModBuilder mod;
    auto bytes = mod.bytes();
    // Leaves the 1,084-byte header whole and 416 bytes of the first pattern, so the halt comes
    // while reading patterns.
    bytes.resize(1500);
    const auto truncated = write("SHORT.MOD", bytes);
    EXPECT_EQ(testing_support::haltCode([&] { loadModule(truncated); }), kExitReadError);
    EXPECT_EQ(exitState.currentFileName, truncated);
}

TEST_F(ModLoaderFile, FileLargerThanFreeMemoryIsRefusedUnread) {
    // The size of the file is what counts, not what the module would need.
    ModBuilder mod;
    auto bytes = mod.bytes();
    // Widened before adding 1 so that the sum cannot wrap. The file still begins with a valid
    // module, so a loader that skipped the size check would accept it.
    bytes.resize(std::size_t{platform::freeMemoryBytes()} + 1, 0);
    const auto path = write("BIG.MOD", bytes);
    EXPECT_EQ(loadModule(path), ModResult::TooLarge);
    expectEmptyPlayer();
    EXPECT_TRUE(exitState.currentFileName.empty());
}

}  // namespace
}  // namespace kalmir
