#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "storage/pack.h"
#include "storage/unpack.h"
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

// ---- a reference LZHUF, written as the published algorithm reads, bit by bit ------------------

struct ReferenceLzhuf {
    static constexpr int N = 256, F = 60, THRESHOLD = 2, N_CHAR = 256 - THRESHOLD + F, T = N_CHAR * 2 - 1,
                         R = T - 1;
    static constexpr unsigned MAX_FREQ = 0x8000;
    unsigned freq[T + 1];
    int prnt[T + N_CHAR];
    int son[T];

    void startHuff() {
        int i, j;
        for (i = 0; i < N_CHAR; i++) {
            freq[i] = 1;
            son[i] = i + T;
            prnt[i + T] = i;
        }
        i = 0;
        j = N_CHAR;
        while (j <= R) {
            freq[j] = freq[i] + freq[i + 1];
            son[j] = i;
            prnt[i] = prnt[i + 1] = j;
            i += 2;
            j++;
        }
        freq[T] = 0xffff;
        prnt[R] = 0;
    }
    void reconst() {
        int i, j, k;
        unsigned f;
        j = 0;
        for (i = 0; i < T; i++) {
            if (son[i] >= T) {
                freq[j] = (freq[i] + 1) / 2;
                son[j] = son[i];
                j++;
            }
        }
        for (i = 0, j = N_CHAR; j < T; i += 2, j++) {
            k = i + 1;
            f = freq[j] = freq[i] + freq[k];
            for (k = j - 1; f < freq[k]; k--) {
            }
            k++;
            std::memmove(&freq[k + 1], &freq[k], (j - k) * sizeof freq[0]);
            freq[k] = f;
            std::memmove(&son[k + 1], &son[k], (j - k) * sizeof son[0]);
            son[k] = i;
        }
        for (i = 0; i < T; i++) {
            if ((k = son[i]) >= T) {
                prnt[k] = i;
            } else {
                prnt[k] = prnt[k + 1] = i;
            }
        }
    }
    void update(int c) {
        int i, j, l;
        unsigned k;
        if (freq[R] == MAX_FREQ) reconst();
        c = prnt[c + T];
        do {
            k = ++freq[c];
            if (k > freq[l = c + 1]) {
                while (k > freq[++l]) {
                }
                l--;
                freq[c] = freq[l];
                freq[l] = k;
                i = son[c];
                prnt[i] = l;
                if (i < T) prnt[i + 1] = l;
                j = son[l];
                son[l] = i;
                prnt[j] = c;
                if (j < T) prnt[j + 1] = c;
                son[c] = j;
                c = l;
            }
        } while ((c = prnt[c]) != 0);
    }

    // Encoder side: bits as a list, turned into bytes at the end.
    std::vector<int> bits;
    void putBits(unsigned value, int count) {
        for (int b = count - 1; b >= 0; --b) bits.push_back((value >> b) & 1);
    }
    void encodeChar(int c) {
        std::vector<int> path;
        int k = prnt[c + T];
        do {
            path.push_back(k & 1);
        } while ((k = prnt[k]) != R);
        for (auto it = path.rbegin(); it != path.rend(); ++it) bits.push_back(*it);
        update(c);
    }
    void encodePosition(unsigned p) {
        // Upper two bits: 00 → 3-bit code 000, 01..11 → 4-bit codes 0010, 0011, 0100.
        static constexpr unsigned codes[4] = {0x0, 0x2, 0x3, 0x4};
        static constexpr int lengths[4] = {3, 4, 4, 4};
        putBits(codes[p >> 6], lengths[p >> 6]);
        putBits(p & 0x3F, 6);
    }
    Bytes stream(std::uint32_t textSize) const {
        Bytes out = {static_cast<std::uint8_t>(textSize), static_cast<std::uint8_t>(textSize >> 8),
                     static_cast<std::uint8_t>(textSize >> 16), static_cast<std::uint8_t>(textSize >> 24)};
        for (std::size_t i = 0; i < bits.size(); i += 8) {
            unsigned byte = 0;
            for (std::size_t b = 0; b < 8; ++b) byte = (byte << 1) | (i + b < bits.size() ? bits[i + b] : 0);
            out.push_back(static_cast<std::uint8_t>(byte));
        }
        return out;
    }

    // Decoder side, with the wrap-around input of this format.
    Bytes decode(const Bytes& in, std::size_t unpackedLength) {
        Bytes out(unpackedLength, 0);
        std::size_t pos = 0;
        auto next = [&]() -> unsigned {
            const unsigned b = in[pos];
            pos = (pos + 1) % in.size();
            return b;
        };
        std::uint32_t textSize = next() | (next() << 8) | (next() << 16) | (std::uint32_t{next()} << 24);
        if (textSize == 0) return out;
        std::uint16_t getbuf = 0;
        int getlen = 0;
        auto getBit = [&]() {
            while (getlen <= 8) {
                getbuf = static_cast<std::uint16_t>(getbuf | (next() << (8 - getlen)));
                getlen += 8;
            }
            const int bit = getbuf >> 15;
            getbuf = static_cast<std::uint16_t>(getbuf << 1);
            getlen--;
            return bit;
        };
        auto getByte = [&]() {
            while (getlen <= 8) {
                getbuf = static_cast<std::uint16_t>(getbuf | (next() << (8 - getlen)));
                getlen += 8;
            }
            const unsigned byte = getbuf >> 8;
            getbuf = static_cast<std::uint16_t>(getbuf << 8);
            getlen -= 8;
            return byte;
        };
        // The published d_code and d_len tables, as runs: upper bits 0 for 32 first bytes, 1..3 for
        // 16 each, 4..11 for 8, 12..23 for 4, 24..47 for 2, 48..63 for 1; code lengths 3 (32 first
        // bytes), 4 (48), 5 (64), 6 (48), 7 (48), 8 (16).
        unsigned dCode[256];
        unsigned dLen[256];
        {
            static constexpr unsigned codeRuns[][3] = {{0, 0, 32}, {1, 3, 16}, {4, 11, 8}, {12, 23, 4}, {24, 47, 2}, {48, 63, 1}};
            static constexpr unsigned lenRuns[][2] = {{3, 32}, {4, 48}, {5, 64}, {6, 48}, {7, 48}, {8, 16}};
            unsigned at = 0;
            for (const auto& run : codeRuns) {
                for (unsigned v = run[0]; v <= run[1]; ++v) {
                    for (unsigned n = 0; n < run[2]; ++n) dCode[at++] = v;
                }
            }
            at = 0;
            for (const auto& run : lenRuns) {
                for (unsigned n = 0; n < run[1]; ++n) dLen[at++] = run[0];
            }
        }
        startHuff();
        std::uint8_t ring[N] = {};
        for (int i = 0; i < N - F; i++) ring[i] = ' ';
        int r = N - F;
        for (std::size_t count = 0; count < textSize && count < unpackedLength;) {
            unsigned c = static_cast<unsigned>(son[R]);
            while (c < T) c = static_cast<unsigned>(son[c + static_cast<unsigned>(getBit())]);
            c -= T;
            update(static_cast<int>(c));
            if (c < 256) {
                out[count++] = static_cast<std::uint8_t>(c);
                ring[r++] = static_cast<std::uint8_t>(c);
                r &= N - 1;
            } else {
                unsigned i = getByte();
                const unsigned upper = dCode[i];
                const int extra = static_cast<int>(dLen[i]) - 2;
                for (int b = 0; b < extra; ++b) i = (i << 1) + static_cast<unsigned>(getBit());
                const unsigned position = (upper << 6) | (i & 0x3F);
                const unsigned s = (static_cast<unsigned>(r) - position - 1) & (N - 1);
                for (unsigned k = 0; k < c - 253 && count < unpackedLength; k++) {
                    const std::uint8_t byte = ring[(s + k) & (N - 1)];
                    out[count++] = byte;
                    ring[r++] = byte;
                    r &= N - 1;
                }
            }
        }
        return out;
    }
};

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
        ReferenceLzhuf reference;
        EXPECT_EQ(reference.decode(packed, input.data.size()), input.data) << input.name;
    }
}

TEST(Unpack, SmallestMethodPicksTheShortestReadableResult) {
    const Bytes text = textWithCrLines(20000);
    const PackResult r = packSmallest(text);
    EXPECT_NE(r.method, kMethodStored);
    EXPECT_EQ(unpack(r.method, r.bytes, text.size()), text);
    for (std::uint8_t m = 0; m <= kMethodLzhuf; ++m) EXPECT_LE(r.bytes.size(), packBlock(m, text).size());
    EXPECT_EQ(smallestMethod(randomBytes(3000, 3)), kMethodStored);
    EXPECT_EQ(smallestMethod({}), kMethodStored);  // 0 bytes stored beat 2 bytes of flags
    // From 32,768 bytes on, method 1 is never chosen (a strict reader decodes nothing).
    Bytes pairs(40000);
    for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = static_cast<std::uint8_t>((i / 2) * 37);
    EXPECT_NE(smallestMethod(pairs), kMethodBitFlagLz);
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
        ReferenceLzhuf enc;
        enc.startHuff();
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
    ReferenceLzhuf enc;
    enc.startHuff();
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
        ReferenceLzhuf reference;
        const Bytes expected = reference.decode(packed, data.size());
        EXPECT_EQ(unpack(kMethodLzhuf, packed, data.size()), expected) << cut;
        EXPECT_NE(expected, data) << cut;  // the cut really reaches decoded bits
    }
}

TEST(Unpack, LzhufTreeIsRebuiltAtRootCount8000h) {
    // 33,000 literal symbols: the root count starts at 314 and reaches 8000h after 32,454 of
    // them, so the codes of the last ones come from the rebuilt tree.
    Bytes data(33000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * i + i / 7) % 251);
    ReferenceLzhuf enc;
    enc.startHuff();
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
        ReferenceLzhuf reference;
        ASSERT_EQ(unpack(kMethodLzhuf, packed, unpackedLength), reference.decode(packed, unpackedLength))
            << "trial " << trial;
    }
}

TEST(Unpack, LzhufLongSymbolStreamsDecodeAsTheReferenceReadsThem) {
    // Streams made symbol by symbol by the reference encoder: literals and matches of every
    // length and position (0..255), skewed or even, long enough to rebuild the tree; decoded
    // whole, cut short so the input starts over, and with text sizes above and below the block.
    struct Case {
        const char* what;
        unsigned literals;    // literals drawn from this many byte values
        unsigned matchEvery;  // about one match in this many symbols (0: none)
        std::size_t symbols;
    };
    const Case cases[] = {
        {"even literals past two rebuilds", 256, 0, 60000},
        {"text-like: few literals, some matches", 40, 6, 40000},
        {"mostly matches", 3, 2, 30000},
    };
    std::mt19937 rng(21);
    for (const Case& c : cases) {
        ReferenceLzhuf enc;
        enc.startHuff();
        std::size_t textSize = 0;
        for (std::size_t n = 0; n < c.symbols; ++n) {
            if (c.matchEvery != 0 && rng() % c.matchEvery == 0) {
                const auto length = static_cast<unsigned>(3 + rng() % 58);
                enc.encodeChar(static_cast<int>(253 + length));
                enc.encodePosition(rng() % 256);
                textSize += length;
            } else {
                enc.encodeChar(static_cast<int>(rng() % c.literals * (256 / c.literals)));
                textSize += 1;
            }
        }
        const Bytes full = enc.stream(static_cast<std::uint32_t>(textSize));
        struct Variant {
            const char* what;
            std::size_t cut;
            std::size_t unpackedLength;
        };
        const Variant variants[] = {
            {"whole", 0, std::min<std::size_t>(textSize, 65000)},
            {"cut by 3 bytes", 3, std::min<std::size_t>(textSize, 65000)},
            {"cut to a quarter", full.size() * 3 / 4, std::min<std::size_t>(textSize, 65000)},
            {"block shorter than the text", 0, textSize / 3},
        };
        for (const Variant& v : variants) {
            const Bytes packed(full.begin(), full.end() - static_cast<std::ptrdiff_t>(v.cut));
            ReferenceLzhuf reference;
            ASSERT_EQ(unpack(kMethodLzhuf, packed, v.unpackedLength), reference.decode(packed, v.unpackedLength))
                << c.what << ", " << v.what;
        }
    }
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
