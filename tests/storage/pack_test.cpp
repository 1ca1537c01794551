#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/pack.h"
#include "storage/unpack.h"
#include "tests/storage/random_bytes.h"

namespace kalmir {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes repeated(std::size_t size, std::uint8_t byte) { return Bytes(size, byte); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Prose in code page 852 with CR line ends: short repeats all through, far more text than the
// 256-byte ring holds.
Bytes prose(std::size_t size) {
    static const char* lines[] = {"Pud\x88o sta\x88o na strychu od dwudziestu lat.\r", "W \x98rodku tkwi\x88y dyskietki.\r",
                                  "  Gry 3, Szko\x88" "a, KALMIR #1.\r", "\r", "Przy tej ostatniej zatrzyma\x88" "a palce.\r"};
    std::string s;
    for (std::size_t i = 0; s.size() < size; ++i) s += lines[(i * 7 + i / 3) % 5];
    s.resize(size);
    return {s.begin(), s.end()};
}

Bytes unpackLzhuf(const Bytes& packed, std::size_t size) {
    Bytes out(size, 0xEE);
    EXPECT_EQ(unpackBytes(kMethodLzhuf, packed, out), size);
    return out;
}

TEST(PackLzhuf, RoundTripsBlocksThatStressTheParse) {
    const Bytes phrase = randomBytes(24, 3);
    const Bytes ring = randomBytes(256, 4);
    struct Case {
        const char* what;
        Bytes data;
    };
    const Case cases[] = {
        {"a run of one byte shorter than a match", repeated(2, 'A')},
        {"a run of exactly one match", repeated(4, 'A')},
        {"a run one past the longest match", repeated(62, 'A')},
        {"a long run of one byte", repeated(1000, 'A')},
        {"a run of blanks, matched in the blank-filled ring", repeated(400, ' ')},
        {"a run of zeros, matched in the ring's zero end", repeated(130, 0)},
        {"a phrase again 64 bytes back (short position code)", concat({phrase, randomBytes(40, 5), phrase})},
        {"a phrase again 65 bytes back (long position code)", concat({phrase, randomBytes(41, 5), phrase})},
        {"the whole ring again, 256 bytes back", concat({ring, ring})},
        {"a phrase 257 bytes back, just out of the ring", concat({phrase, randomBytes(233, 6), phrase})},
        {"prose longer than the ring", prose(9000)},
        // 34,000 literals take the root count past 8000h; the prose after it is coded with
        // matches from the rebuilt tree.
        {"blocks crossing the tree rebuild", concat({randomBytes(34000, 7), prose(6000)})},
        {"65,000 bytes of prose, runs and noise", concat({prose(30000), repeated(5000, 0xDB), randomBytes(10000, 8), prose(20000)})},
        // The tools pack streams of any length; the parse covers them in pieces.
        {"700,000 bytes, far more than a block", concat({randomBytes(400000, 12), prose(300000)})},
    };
    for (const Case& c : cases) {
        const Bytes packed = packBlock(kMethodLzhuf, c.data);
        EXPECT_EQ(unpackLzhuf(packed, c.data.size()), c.data) << c.what;
    }
}

TEST(PackLzhuf, EachBlockIsPackedAloneWhateverCameBefore) {
    // The writer keeps its working tables from call to call: nothing of an earlier block may
    // leak into the next one's matches or prices.
    const Bytes shortText = prose(700);
    const Bytes longText = concat({prose(20000), randomBytes(3000, 9)});
    const Bytes shortFirst = packBlock(kMethodLzhuf, shortText);
    const Bytes longFirst = packBlock(kMethodLzhuf, longText);
    EXPECT_EQ(packBlock(kMethodLzhuf, shortText), shortFirst);
    EXPECT_EQ(packBlock(kMethodLzhuf, Bytes{}), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(packBlock(kMethodLzhuf, longText), longFirst);
    EXPECT_EQ(unpackLzhuf(shortFirst, shortText.size()), shortText);
}

TEST(PackLzhuf, RepeatsCostFarLessThanTheirBytes) {
    // One phrase of 50 bytes over and over: the text size, the phrase's 50 literals (at most
    // 9 bits each), then the other 4,950 bytes in 83 matches of at most 60, each under 20 bits
    // (a length symbol and a 9-bit position). Random bytes stay about as long as they were.
    const Bytes phrase = randomBytes(50, 10);
    Bytes again;
    for (int i = 0; i < 100; ++i) again.insert(again.end(), phrase.begin(), phrase.end());
    EXPECT_LT(packBlock(kMethodLzhuf, again).size(), 4u + 50u * 9u / 8u + 83u * 20u / 8u);
    const Bytes noise = randomBytes(5000, 11);
    EXPECT_LT(packBlock(kMethodLzhuf, noise).size(), 5000u * 103u / 100u);
}

// Kinds of data on which a parse priced from estimates can go wrong, with what the classic
// greedy encoder makes of them: method 2 must never come out larger.
TEST(PackLzhuf, NeverLargerThanTheClassicEncoder) {
    auto pattern = [](std::size_t period, std::size_t size, unsigned seed) {
        const Bytes unit = randomBytes(period, seed);
        Bytes all;
        while (all.size() < size) all.insert(all.end(), unit.begin(), unit.end());
        all.resize(size);
        return all;
    };
    Bytes steps;  // a slow ramp with repeats of every length
    for (std::size_t i = 0; steps.size() < 20000; ++i) steps.insert(steps.end(), 1 + i % 70, static_cast<std::uint8_t>(i / 3));
    struct Case {
        const char* what;
        Bytes data;
    };
    const Case cases[] = {
        {"nothing", Bytes{}},
        {"one byte", Bytes{'a'}},
        {"5,000 times one letter", repeated(5000, 'a')},
        {"a 17-byte pattern repeated to 64,000 bytes", pattern(17, 64000, 21)},
        {"a 3-byte pattern repeated to 30,000 bytes", pattern(3, 30000, 22)},
        {"a 61-byte pattern, one past the longest match", pattern(61, 20000, 23)},
        {"a 200-byte pattern, far inside the ring", pattern(200, 40000, 24)},
        {"runs of every length", steps},
        {"random bytes", randomBytes(30000, 25)},
        {"prose", prose(20000)},
        {"prose, runs and noise", concat({prose(30000), repeated(5000, 0xDB), randomBytes(10000, 8), prose(20000)})},
        {"a pattern longer than a block", pattern(17, 200000, 26)},
    };
    for (const Case& c : cases) {
        const Bytes packed = packBlock(kMethodLzhuf, c.data);
        EXPECT_LE(packed.size(), packClassicLzhuf(c.data).size()) << c.what;
        EXPECT_EQ(unpackLzhuf(packed, c.data.size()), c.data) << c.what;
    }
}

TEST(PackLzhuf, ClassicEncoderUnpacksAndTakesTheLongestMatch) {
    // The yardstick must be a real encoder: its output unpacks, and a run of one letter is a
    // literal and then matches of 60 (5,000 bytes in 84 items of under 16 bits).
    for (const Bytes& data : {repeated(5000, 'a'), prose(9000), randomBytes(3000, 27), Bytes{}}) {
        EXPECT_EQ(unpackLzhuf(packClassicLzhuf(data), data.size()), data);
    }
    EXPECT_LT(packClassicLzhuf(repeated(5000, 'a')).size(), 4u + 84u * 16u / 8u);
}

}  // namespace
}  // namespace kalmir
