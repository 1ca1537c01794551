#include "bench/bench_data.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>

#include "music/mod_loader.h"
#include "tools/kinds/article_source.h"
#include "tools/kinds/mag_text.h"

namespace kalmir::bench {

namespace fs = std::filesystem;

fs::path issueDir() {
    if (const char* dir = std::getenv("KALMIR_ISSUE_DIR")) return dir;
    return fs::path(KALMIR_BINARY_DIR) / "issue";
}

fs::path articleSourceDir() { return fs::path(KALMIR_SOURCE_DIR) / "sample" / "issue" / "articles"; }

// Binary mode keeps line ends as stored; a file that cannot be opened gives an empty result, not
// an error.
Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

std::vector<tools::Article> demoArticles() {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(articleSourceDir())) {
        if (entry.path().extension() == ".txt") paths.push_back(entry.path());
    }
    // Directory order is unspecified, so sorting fixes the order of the articles and with it the
    // content of textBlock.
    std::sort(paths.begin(), paths.end());
    std::vector<tools::Article> articles;
    for (const auto& path : paths) {
        const Bytes source = readFile(path);
        articles.push_back(tools::parseArticleSource(std::string(source.begin(), source.end()), path.string()));
    }
    return articles;
}

}  // namespace

const std::vector<Bytes>& articleBlocks() {
    static const std::vector<Bytes> blocks = [] {
        std::vector<Bytes> all;
        for (const tools::Article& a : demoArticles()) {
            for (auto& block : tools::splitTextBlocks(a.lines, tools::kTextBlockBuffer - 2)) all.push_back(std::move(block));
        }
        return all;
    }();
    return blocks;
}

const Bytes& textBlock() {
    static const Bytes block = [] {
        Bytes prose;
        for (const Bytes& b : articleBlocks()) prose.insert(prose.end(), b.begin(), b.end());
        // The prose is repeated whole and then cut: 30 bytes of prose for a 64-byte block would
        // grow to 90 first. Growth comes from the prose alone, so there must be some.
        Bytes out;
        while (out.size() < kBlockBytes) out.insert(out.end(), prose.begin(), prose.end());
        out.resize(kBlockBytes);
        return out;
    }();
    return block;
}

const Bytes& imageBlock() {
    static const Bytes block = [] {
        // 640-pixel rows: a sky gradient, flat panels, an ordered dither and a few hard edges.
        Bytes out(kBlockBytes);
        std::mt19937 rng(7);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const int x = static_cast<int>(i % 640);
            const int y = static_cast<int>(i / 640);
            int v;
            if (x < 200) {
                v = 16 + (y * 3 + x / 40) % 32;                                          // gradient
            } else if (x < 420) {
                v = ((x / 55) + (y / 12)) % 2 ? 200 : 201;                               // panels
            } else {
                static constexpr int kBayer[4] = {0, 2, 3, 1};
                // The table exceeds 1 just where x and y differ in parity, a checkerboard of +1: x
                // 420 gives 64 at y 0 and 65 at y 1.
                v = 64 + (x - 420) / 14 + (kBayer[(x & 1) * 2 + (y & 1)] > 1 ? 1 : 0);  // dither
            }
            // About one pixel in 97 gains 0 to 4; the highest value possible is 205, so the cast
            // to a byte loses nothing.
            if (rng() % 97 == 0) v += static_cast<int>(rng() % 5);                        // grain
            out[i] = static_cast<std::uint8_t>(v);
        }
        return out;
    }();
    return block;
}

const Bytes& randomBlock() {
    static const Bytes block = [] {
        Bytes out(kBlockBytes);
        std::mt19937 rng(12345);
        for (auto& b : out) b = static_cast<std::uint8_t>(rng());
        return out;
    }();
    return block;
}

Bytes demoModule() {
    const fs::path path = issueDir() / "KALMIR#1.MUS";
    if (!fs::exists(path)) return {};
    return readFile(path);
}

Bytes madeModule() {
    constexpr std::size_t kSampleBytes = 4000;
    constexpr std::size_t kSamples = 4;
    constexpr std::size_t kPatterns = 2;
    Bytes mod(modPatternAt(kPatterns) + kSamples * kSampleBytes, 0);
    auto be16 = [&](std::size_t at, unsigned v) {
        mod[at] = static_cast<std::uint8_t>(v >> 8);
        mod[at + 1] = static_cast<std::uint8_t>(v);
    };
    for (std::size_t s = 0; s < kSamples; ++s) {
        const std::size_t h = modSampleHeaderAt(s + 1);
        be16(h + kModSampleLengthAt, kSampleBytes / 2);  // words
        mod[h + kModSampleVolumeAt] = static_cast<std::uint8_t>(40 + 7 * s);
        be16(h + kModSampleLoopStartAt, 200);
        be16(h + kModSampleLoopLengthAt, kSampleBytes / 2 - 200);
    }
    mod[kModSongLengthOffset] = static_cast<std::uint8_t>(kPatterns);
    mod[kModSongLengthOffset + 1] = 127;
    for (std::size_t o = 0; o < kPatterns; ++o) mod[kModOrderTableOffset + o] = static_cast<std::uint8_t>(o);
    std::copy(kModSignatures[0].begin(), kModSignatures[0].end(), mod.begin() + kModSignatureOffset);
    static constexpr unsigned kPeriods[8] = {428, 381, 339, 320, 285, 254, 226, 214};
    for (std::size_t p = 0; p < kPatterns; ++p) {
        for (std::size_t row = 0; row < 64; ++row) {
            for (std::size_t c = 0; c < 4; ++c) {
                std::uint8_t* cell = &mod[modPatternAt(p) + row * kRowBytes + c * kCellBytes];
                const unsigned sample = static_cast<unsigned>(c + 1);
                const unsigned period = kPeriods[(row + c * 3 + p) % 8] >> (c & 1);
                cell[0] = static_cast<std::uint8_t>((sample & 0xF0) | (period >> 8));
                cell[1] = static_cast<std::uint8_t>(period);
                cell[2] = static_cast<std::uint8_t>(((sample & 0x0F) << 4) | (row % 8 == 7 ? 0x0A : 0));
                cell[3] = row % 8 == 7 ? 0x12 : 0;
            }
        }
    }
    std::size_t at = modPatternAt(kPatterns);
    for (std::size_t s = 0; s < kSamples; ++s) {
        for (std::size_t i = 0; i < kSampleBytes; ++i) {
            const double w = std::sin(static_cast<double>(i) * 0.05 * static_cast<double>(s + 1));
            mod[at++] = static_cast<std::uint8_t>(static_cast<int>(w * 90.0));  // signed in the file
        }
    }
    return mod;
}

}  // namespace kalmir::bench
