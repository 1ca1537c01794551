#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "storage/lzhuf_tree.h"
#include "storage/pack.h"
#include "storage/unpack.h"
#include "tests/storage/lzhuf_stream.h"
#include "tests/storage/random_bytes.h"

namespace kalmir {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Unpacks through the block interface when the lengths fit its 16-bit fields.
Bytes unpack(std::uint8_t method, const Bytes& packed, std::size_t unpackedLength, std::uint16_t* length = nullptr) {
    Bytes out(unpackedLength);
    if (packed.size() <= 0xFFFF && unpackedLength <= 0xFFFF) {
        PackedBlock in{static_cast<std::uint16_t>(packed.size()), static_cast<std::uint16_t>(unpackedLength), packed};
        UnpackedBlock result{0xBEEF, out};
        unpackBlock(method, in, result);
        if (length) *length = result.length;
    } else {
        const std::size_t n = unpackBytes(method, packed, out);
        if (length) *length = static_cast<std::uint16_t>(n);
    }
    return out;
}

// ---- method 2: the reference decoder and tree --------------------------------------------------

// The reference decoder's reading of a stream (the plain tree, bit by bit, through the ring).
Bytes plainLzhuf(const Bytes& packed, std::size_t unpackedLength) {
    Bytes out(unpackedLength, 0);
    lzhuf::unpackPlain(packed, out);
    return out;
}

TEST(Unpack, LzhufPositionTablesAreThePublishedOnes) {
    // The published d_code and d_len tables, as runs: upper bits 0 for 32 first bytes, 1..3 for
    // 16 each, 4..11 for 8, 12..23 for 4, 24..47 for 2, 48..63 for 1; code lengths 3 (32 first
    // bytes), 4 (48), 5 (64), 6 (48), 7 (48), 8 (16).
    static constexpr unsigned codeRuns[][3] = {{0, 0, 32}, {1, 3, 16}, {4, 11, 8}, {12, 23, 4}, {24, 47, 2}, {48, 63, 1}};
    static constexpr unsigned lenRuns[][2] = {{3, 32}, {4, 48}, {5, 64}, {6, 48}, {7, 48}, {8, 16}};
    unsigned at = 0;
    for (const auto& run : codeRuns) {
        for (unsigned v = run[0]; v <= run[1]; ++v) {
            for (unsigned n = 0; n < run[2]; ++n, ++at) ASSERT_EQ(lzhuf::kPositionCode[at], v) << at;
        }
    }
    EXPECT_EQ(at, 256u);
    at = 0;
    for (const auto& run : lenRuns) {
        for (unsigned n = 0; n < run[1]; ++n, ++at) ASSERT_EQ(lzhuf::kPositionLength[at], run[0]) << at;
    }
}

TEST(Unpack, LzhufReferenceTreeCodesAsThePublishedAlgorithm) {
    // 70,000 symbols through several rebuilds, even ones, then a few literals and many matches;
    // the hash is of the stream the published algorithm (StartHuff, EncodeChar, update,
    // reconst) gives for them.
    LzhufStream enc;
    std::mt19937 rng(2718);
    std::uint32_t textSize = 0;
    for (unsigned n = 0; n < 70000; ++n) {
        const auto c = static_cast<unsigned>(n < 40000          ? rng() % lzhuf::kSymbols
                                             : rng() % 4 == 0 ? 256 + rng() % 58
                                                              : (rng() % 7) * 31);
        enc.encodeChar(static_cast<int>(c));
        if (c >= 256) enc.encodePosition(static_cast<unsigned>(rng() % 256));
        textSize += c >= 256 ? c - 253 : 1;
    }
    const Bytes stream = enc.stream(textSize);
    std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
    for (const std::uint8_t b : stream) hash = (hash ^ b) * 0x100000001b3u;
    EXPECT_EQ(stream.size(), 80791u);
    EXPECT_EQ(textSize, 521828u);
    EXPECT_EQ(hash, 0xd7d708070f70b28au);
}

// ---- inputs for the round trips --------------------------------------------------------------

Bytes textWithCrLines(std::size_t size) {
    static const char* lines[] = {"Witamy w pierwszym numerze magazynu.\r", "Muzyka: KALMIR#1.MUS\r",
                                  "  Artykuly, recenzje, porady.\r", "\r", "Koniec strony.\r"};
    std::string s;
    for (std::size_t i = 0; s.size() < size; ++i) s += lines[(i * 7 + i / 3) % 5];
    s.resize(size);
    return {s.begin(), s.end()};
}

Bytes imageLike(std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i % 640) / 40 + ((i / 640) % 8 == 0 ? 200 : 0));
    return b;
}

struct Input {
    const char* name;
    Bytes data;
};

std::vector<Input> roundTripInputs() {
    Bytes mixed = textWithCrLines(20000);
    Bytes img = imageLike(25000);
    Bytes rnd = randomBytes(20000, 7);
    mixed.insert(mixed.end(), img.begin(), img.end());
    mixed.insert(mixed.end(), rnd.begin(), rnd.end());
    return {
        {"empty", {}},
        {"one byte", {0x5A}},
        {"two bytes", {0x41, 0x42}},
        {"three blanks, a match into the blank ring", Bytes(3, 0x20)},
        {"run", Bytes(5000, 0x20)},
        {"run of zeros at the start", Bytes(300, 0)},
        {"text with CR line ends", textWithCrLines(12000)},
        {"random", randomBytes(4096, 1)},
        {"image-like", imageLike(30000)},
        {"mixed 65,000 bytes", mixed},
        {"text 65,000 bytes", textWithCrLines(65000)},
    };
}

TEST(Unpack, EveryMethodRoundTripsItsWriter) {
    for (const Input& input : roundTripInputs()) {
        for (std::uint8_t method = 0; method <= kMethodScrambled; ++method) {
            const Bytes packed = packBlock(method, input.data);
            std::uint16_t length = 0;
            const Bytes out = unpack(method, packed, input.data.size(), &length);
            EXPECT_EQ(out, input.data) << input.name << ", method " << int{method};
            const std::size_t expectedLength = method == kMethodLzhuf && packed.empty() ? 0 : input.data.size();
            EXPECT_EQ(length, static_cast<std::uint16_t>(expectedLength)) << input.name << ", method " << int{method};
        }
    }
}

TEST(Unpack, LzhufWriterStreamsDecodeWithTheReferenceDecoder) {
    // 65,000 bytes of text are about 20,000 symbols and images more: the root count passes
    // 8000h, so both trees are rebuilt along the way.
    for (const Input& input : roundTripInputs()) {
        const Bytes packed = packBlock(kMethodLzhuf, input.data);
        EXPECT_EQ(plainLzhuf(packed, input.data.size()), input.data) << input.name;
    }
}

TEST(Unpack, SmallestMethodPicksTheShortestReadableResult) {
    const Bytes text = textWithCrLines(20000);
    const PackResult r = packSmallest(text);
    EXPECT_NE(r.method, kMethodStored);
    EXPECT_EQ(unpack(r.method, r.bytes, text.size()), text);
    for (std::uint8_t m = 0; m <= kMethodLzhuf; ++m) EXPECT_LE(r.bytes.size(), packBlock(m, text).size());
    EXPECT_EQ(packSmallest(randomBytes(3000, 3)).method, kMethodStored);
    EXPECT_EQ(packSmallest({}).method, kMethodStored);  // 0 bytes stored beat 2 bytes of flags
    // From 32,768 bytes on, method 1 is never chosen (a strict reader decodes nothing).
    Bytes pairs(40000);
    for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = static_cast<std::uint8_t>((i / 2) * 37);
    EXPECT_NE(packSmallest(pairs).method, kMethodBitFlagLz);
}

// ---- method 0 --------------------------------------------------------------------------------

TEST(Unpack, StoredCopiesThePackedLengthAndReportsTheUnpackedLength) {
    const Bytes packed = {1, 2, 3};
    Bytes out(6, 0xEE);
    PackedBlock in{3, 5, packed};
    UnpackedBlock result{0, out};
    unpackBlock(kMethodStored, in, result);
    EXPECT_EQ(result.length, 5);
    EXPECT_EQ(out, (Bytes{1, 2, 3, 0xEE, 0xEE, 0xEE}));

    // A packed length above the unpacked one is cut there.
    PackedBlock longer{3, 2, packed};
    Bytes two(3, 0xEE);
    UnpackedBlock r2{0, two};
    unpackBlock(kMethodStored, longer, r2);
    EXPECT_EQ(two, (Bytes{1, 2, 0xEE}));
}

// ---- method 1, hand-made streams -------------------------------------------------------------

TEST(Unpack, BitFlagLzLiteralThenRunOfDistanceOne) {
    // Flags 0 (literal), 1 + 111 (match of 7 + 2 = 9): 0111 1000 0000 0000 = 7800h.
    const Bytes packed = {0x00, 0x78, 'A', 0xFF};  // d = FFh: 256 − 255 = 1 back
    EXPECT_EQ(unpack(kMethodBitFlagLz, packed, 10), Bytes(10, 'A'));
}

TEST(Unpack, BitFlagLzFlagWordComesBeforeTheLiteralOfTheSixteenthBit) {
    // Sixteen literals: the 16th flag bit empties the register, so the next word is read at
    // once, in front of the 16th literal's byte. Its value (1234h) is never used.
    Bytes packed = {0x00, 0x00};
    for (std::uint8_t i = 1; i <= 15; ++i) packed.push_back(i);
    packed.insert(packed.end(), {0x34, 0x12, 16});
    Bytes expected;
    for (std::uint8_t i = 1; i <= 16; ++i) expected.push_back(i);
    EXPECT_EQ(unpack(kMethodBitFlagLz, packed, 16), expected);
}

TEST(Unpack, BitFlagLzFlagWordArrivingInsideAMatch) {
    // L literals 1..L, then a match of 9 (flag 1, length bits 111) at distance 1, placed so that
    // the 16th flag bit is the match's flag or one of its length bits. The next word is read
    // at that bit, so it comes after the literals and before the distance byte, and the match's
    // remaining bits are its top bits.
    struct Case {
        const char* what;
        std::uint8_t literals;
        std::uint16_t firstWord;
        std::uint16_t secondWord;
    };
    const Case cases[] = {
        {"16th bit is the match flag", 15, 0x0001, 0xE000},
        {"16th bit is the first length bit", 14, 0x0003, 0xC000},
        {"16th bit is the second length bit", 13, 0x0007, 0x8000},
        {"16th bit is the last length bit", 12, 0x000F, 0x0000},
    };
    for (const Case& c : cases) {
        Bytes packed = {static_cast<std::uint8_t>(c.firstWord), static_cast<std::uint8_t>(c.firstWord >> 8)};
        Bytes expected;
        for (std::uint8_t i = 1; i <= c.literals; ++i) {
            packed.push_back(i);
            expected.push_back(i);
        }
        packed.insert(packed.end(), {static_cast<std::uint8_t>(c.secondWord), static_cast<std::uint8_t>(c.secondWord >> 8), 0xFF});
        expected.insert(expected.end(), 9, c.literals);
        EXPECT_EQ(unpack(kMethodBitFlagLz, packed, expected.size()), expected) << c.what;
    }
}

TEST(Unpack, BitFlagLzDistanceByteZeroReachesBack256) {
    // 256 literals 0..255, then a match of 2 with d = 0. A word is read at flag bits 16, 32, ...,
    // 256, each in front of the byte of the literal whose bit emptied the register.
    Bytes packed = {0x00, 0x00};
    for (unsigned i = 0; i < 256; ++i) {
        if (i > 0 && i % 16 == 15) {
            if (i == 255) {
                packed.insert(packed.end(), {0x00, 0x80});  // bits 257..260: 1 000, the match
            } else {
                packed.insert(packed.end(), {0x00, 0x00});
            }
        }
        packed.push_back(static_cast<std::uint8_t>(i));
    }
    packed.push_back(0x00);
    const Bytes out = unpack(kMethodBitFlagLz, packed, 258);
    for (unsigned i = 0; i < 256; ++i) ASSERT_EQ(out[i], i);
    EXPECT_EQ(out[256], 0);
    EXPECT_EQ(out[257], 1);
}

TEST(Unpack, BitFlagLzLastMatchStopsAtTheEndOfTheBlock) {
    const Bytes packed = {0x00, 0x78, 'A', 0xFF};  // "A" and a match of 9
    Bytes out(16, 0xEE);
    PackedBlock in{4, 5, packed};
    UnpackedBlock result{0, out};
    unpackBlock(kMethodBitFlagLz, in, result);
    EXPECT_EQ(result.length, 5);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), Bytes(5, 'A'));
    EXPECT_EQ(Bytes(out.begin() + 5, out.end()), Bytes(11, 0xEE));
}

TEST(Unpack, BitFlagLzDecodesBlocksOf32768BytesAndMore) {
    // The original's signed count would decode nothing here; these blocks are decoded.
    Bytes run(40000, 'x');
    const Bytes packed = packBlock(kMethodBitFlagLz, run);
    EXPECT_EQ(unpack(kMethodBitFlagLz, packed, run.size()), run);
}

// ---- method 2, hand-made streams -------------------------------------------------------------

TEST(Unpack, LzhufMatchesAtTheStartReadTheBlanksAndZerosOfTheRing) {
    // Ring positions 0..195 hold blanks, 196..255 zeros; r starts at 196. Position p copies from
    // 196 − p − 1: p = 0 starts at 195 (the last blank), p = 4 at 191, p = 255 at 196 (zeros).
    struct Case {
        const char* what;
        unsigned position;
        unsigned length;
        Bytes expected;
    };
    const Case cases[] = {
        {"one blank then its own copies", 0, 4, Bytes(4, ' ')},
        {"five blanks from 191", 4, 5, Bytes(5, ' ')},
        {"zeros from 196 (256 back)", 255, 3, Bytes(3, 0)},
        {"zeros from 254 running into the blanks at 0", 197, 5, Bytes{0, 0, ' ', ' ', ' '}},
    };
    for (const Case& c : cases) {
        LzhufStream enc;
        enc.encodeChar(static_cast<int>(253 + c.length));
        enc.encodePosition(c.position);
        enc.encodeChar('!');
        const Bytes packed = enc.stream(static_cast<std::uint32_t>(c.length + 1));
        Bytes expected = c.expected;
        expected.push_back('!');
        EXPECT_EQ(unpack(kMethodLzhuf, packed, expected.size()), expected) << c.what;
    }
}

TEST(Unpack, LzhufTextSizeIsTestedBeforeEachSymbolOnly) {
    // Text size 1, but the first symbol is a match of 5 blanks (position 0 copies from ring
    // position 195): the whole match is written, then the test stops the loop. The rest of the
    // block stays cleared.
    LzhufStream enc;
    enc.encodeChar(253 + 5);
    enc.encodePosition(0);
    enc.encodeChar('!');  // never decoded
    const Bytes packed = enc.stream(1);
    EXPECT_EQ(unpack(kMethodLzhuf, packed, 8), (Bytes{' ', ' ', ' ', ' ', ' ', 0, 0, 0}));
}

TEST(Unpack, LzhufInputStartsOverAfterThePackedBytes) {
    // A stream cut short: the last symbols are decoded from bits taken again from the start of
    // the packed bytes (text size included), as the reference decoder reads them. (A cut of one
    // byte can leave only bits that the stream's first byte happens to repeat.)
    const Bytes data = textWithCrLines(400);
    const Bytes full = packBlock(kMethodLzhuf, data);
    for (std::size_t cut : {2u, 3u, 5u}) {
        const Bytes packed(full.begin(), full.end() - static_cast<std::ptrdiff_t>(cut));
        const Bytes expected = plainLzhuf(packed, data.size());
        EXPECT_EQ(unpack(kMethodLzhuf, packed, data.size()), expected) << cut;
        EXPECT_NE(expected, data) << cut;  // the cut really reaches decoded bits
    }
}

TEST(Unpack, LzhufTreeIsRebuiltAtRootCount8000h) {
    // 33,000 literal symbols: the root count starts at 314 and reaches 8000h after 32,454 of
    // them, so the codes of the last ones come from the rebuilt tree.
    Bytes data(33000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * i + i / 7) % 251);
    LzhufStream enc;
    for (std::uint8_t b : data) enc.encodeChar(b);
    const Bytes packed = enc.stream(static_cast<std::uint32_t>(data.size()));
    ASSERT_LE(packed.size(), 0xFFFFu);
    EXPECT_EQ(unpack(kMethodLzhuf, packed, data.size()), data);
}

TEST(Unpack, LzhufTextSizeZeroAndNoPackedBytes) {
    Bytes out(8, 0xEE);
    const Bytes zeroSize = {0, 0, 0, 0};
    UnpackedBlock r{0, out};
    unpackBlock(kMethodLzhuf, PackedBlock{4, 8, zeroSize}, r);
    EXPECT_EQ(r.length, 8);
    EXPECT_EQ(out, Bytes(8, 0));  // the output is cleared first

    Bytes untouched(8, 0xEE);
    UnpackedBlock r2{0x1234, untouched};
    unpackBlock(kMethodLzhuf, PackedBlock{0, 8, {}}, r2);
    EXPECT_EQ(r2.length, 0);
}

TEST(Unpack, LzhufTextSizeBeyondTheBlockStopsAtItsEnd) {
    const Bytes data = textWithCrLines(3000);
    Bytes packed = packBlock(kMethodLzhuf, data);
    packed[1] = 0xFF;  // text size now far above the 1,000 bytes asked for
    Bytes out(1200, 0xEE);
    UnpackedBlock r{0, out};
    unpackBlock(kMethodLzhuf, PackedBlock{static_cast<std::uint16_t>(packed.size()), 1000, packed}, r);
    EXPECT_EQ(r.length, 1000);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 1000), Bytes(data.begin(), data.begin() + 1000));
    EXPECT_EQ(Bytes(out.begin() + 1000, out.end()), Bytes(200, 0xEE));
}

// ---- method 3 and other methods --------------------------------------------------------------

TEST(Unpack, ScrambledFollowsItsFormula) {
    const Bytes packed = {0x00, 0x10, 0xFF};
    const Bytes out = unpack(kMethodScrambled, packed, 3);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i], static_cast<std::uint8_t>((packed[i] ^ kScrambleByte) - i * kScrambleStep)) << i;
    }
}

TEST(Unpack, UnknownMethodLeavesTheOutputAlone) {
    const Bytes packed = {1, 2, 3};
    Bytes out(3, 0xEE);
    UnpackedBlock r{0x4321, out};
    unpackBlock(4, PackedBlock{3, 3, packed}, r);
    EXPECT_EQ(r.length, 0x4321);
    EXPECT_EQ(out, Bytes(3, 0xEE));
    EXPECT_TRUE(packBlock(9, packed).empty());
}

TEST(Unpack, BitFlagLzRandomItemStreams) {
    // Random literals and matches (every length and distance, overlapping copies, distance 256),
    // laid out item by item: a flag word is put in front of the bytes of the item whose bit
    // fills the previous one. The expected bytes are made by the items' meaning.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 200; ++trial) {
        Bytes packed = {0, 0};
        std::size_t wordAt = 0;
        unsigned used = 0;
        auto flag = [&](unsigned b) {  // bit 15 of the little-endian word is the top of its second byte
            packed[wordAt + (used < 8 ? 1 : 0)] |= static_cast<std::uint8_t>(b << (7 - used % 8));
            if (++used == 16) {
                wordAt = packed.size();
                packed.insert(packed.end(), {0, 0});
                used = 0;
            }
        };
        Bytes expected;
        const std::size_t items = rng() % 400;
        const bool literalRuns = trial % 2 == 1;  // mostly literals, in runs across flag words
        for (std::size_t i = 0; i < items; ++i) {
            if (expected.empty() || (literalRuns ? rng() % 8 != 0 : rng() % 3 == 0)) {
                const auto byte = static_cast<std::uint8_t>(rng());
                flag(0);
                packed.push_back(byte);
                expected.push_back(byte);
                continue;
            }
            const unsigned n = rng() % 8;
            const std::size_t distance = 1 + rng() % std::min<std::size_t>(expected.size(), 256);
            flag(1);
            flag(n >> 2);
            flag((n >> 1) & 1);
            flag(n & 1);
            packed.push_back(static_cast<std::uint8_t>(256 - distance));
            for (unsigned k = 0; k < n + 2; ++k) expected.push_back(expected[expected.size() - distance]);
        }
        ASSERT_EQ(unpack(kMethodBitFlagLz, packed, expected.size()), expected) << "trial " << trial;
    }
}

TEST(Unpack, BitFlagLzBlockWhosePackedBytesRunOutEndsInZeros) {
    // Literals only, each flag word in front of the byte of the item whose bit fills the one
    // before; cut short, the literals whose bytes are there come out and the rest reads 0,
    // whatever the buffer held before.
    Bytes whole = {0, 0};
    std::vector<std::size_t> at;  // where each literal's byte is
    for (unsigned i = 0; i < 100; ++i) {
        if (i % 16 == 15) whole.insert(whole.end(), {0, 0});  // the 16th draw loads the next word
        at.push_back(whole.size());
        whole.push_back(static_cast<std::uint8_t>(i + 1));
    }
    for (const std::size_t cut : {std::size_t{20}, std::size_t{40}, std::size_t{77}}) {
        const Bytes packed(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        Bytes expected(200, 0);
        for (std::size_t i = 0; i < at.size() && at[i] < cut; ++i) expected[i] = static_cast<std::uint8_t>(i + 1);
        for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xEE}}) {
            Bytes out(200, fill);
            UnpackedBlock r{0, out};
            unpackBlock(kMethodBitFlagLz, PackedBlock{static_cast<std::uint16_t>(cut), 200, packed}, r);
            EXPECT_EQ(out, expected) << "cut " << cut << ", fill " << int{fill};
        }
    }
}

TEST(Unpack, LzhufGarbageDecodesAsTheReferenceReadsIt) {
    // Any bytes are a stream: symbols, positions from the whole d_code table, input starting
    // over, text sizes above and below the block. The reference decodes them bit by bit.
    std::mt19937 rng(5);
    for (int trial = 0; trial < 300; ++trial) {
        Bytes packed(1 + rng() % 200);
        for (auto& b : packed) b = static_cast<std::uint8_t>(rng());
        if (packed.size() >= 4) {
            packed[2] = 0;
            packed[3] = 0;
            packed[1] = static_cast<std::uint8_t>(packed[1] % 8);
        }
        const std::size_t unpackedLength = rng() % 1500;
        ASSERT_EQ(unpack(kMethodLzhuf, packed, unpackedLength), plainLzhuf(packed, unpackedLength))
            << "trial " << trial;
    }
}

TEST(Unpack, LzhufLongSymbolStreamsDecodeAsTheReferenceReadsThem) {
    // Literals and matches of every length and position (0..255), skewed or even, long enough to
    // rebuild the tree, through the block interface where the lengths fit it.
    forEachRandomSymbolStream(21, [](const Bytes& packed, std::size_t unpackedLength, const std::string& what) {
        ASSERT_EQ(unpack(kMethodLzhuf, packed, unpackedLength), plainLzhuf(packed, unpackedLength)) << what;
    });
}

// ---- damaged input ---------------------------------------------------------------------------

TEST(Unpack, DamagedBlocksNeverWritePastTheirLength) {
    // Garbage of every length for every method, into a buffer longer than the block: the bytes
    // past unpackedLength keep their fill. (Run under the sanitizer build, reads are checked too.)
    std::mt19937 rng(42);
    for (int trial = 0; trial < 400; ++trial) {
        const std::size_t packedLength = rng() % 300;
        const std::size_t unpackedLength = rng() % 2000;
        Bytes packed(packedLength);
        for (auto& b : packed) b = static_cast<std::uint8_t>(rng());
        for (std::uint8_t method = 0; method <= kMethodScrambled; ++method) {
            Bytes out(unpackedLength + 64, 0xEE);
            UnpackedBlock r{0, out};
            unpackBlock(method, PackedBlock{static_cast<std::uint16_t>(packedLength),
                                            static_cast<std::uint16_t>(unpackedLength), packed},
                        r);
            ASSERT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(unpackedLength), out.end(),
                                    [](std::uint8_t b) { return b == 0xEE; }))
                << "method " << int{method} << ", trial " << trial;
            ASSERT_LE(r.length, unpackedLength);
        }
    }
}

TEST(Unpack, OutputRoomSmallerThanTheBlockIsRespected) {
    const Bytes data = textWithCrLines(500);
    for (std::uint8_t method = 0; method <= kMethodScrambled; ++method) {
        const Bytes packed = packBlock(method, data);
        Bytes out(300, 0);
        UnpackedBlock r{0, std::span<std::uint8_t>(out).first(200)};
        unpackBlock(method, PackedBlock{static_cast<std::uint16_t>(packed.size()), 500, packed}, r);
        EXPECT_EQ(r.length, 200) << int{method};
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 200), Bytes(data.begin(), data.begin() + 200)) << int{method};
        EXPECT_EQ(Bytes(out.begin() + 200, out.end()), Bytes(100, 0)) << int{method};
    }
}

}  // namespace
}  // namespace kalmir
