#include "tools/kinds/mag_text.h"

#include <algorithm>

#include "storage/spp_header.h"
#include "storage/pack.h"
#include "storage/unpack.h"
#include "tools/issue_error.h"
#include "tools/kinds/spp_codec.h"

namespace kalmir::tools {
namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::size_t kBlockHead = 4;

std::size_t granules(std::size_t bytes) { return (bytes + kHeapGranule - 1) / kHeapGranule * kHeapGranule; }

std::vector<std::uint8_t> writeWithLimit(const Article& article, std::uint8_t method, std::size_t limit, bool& fits) {
    const std::uint32_t memory = article.requiredMemory.value_or(articleRequiredMemory(article.lines));
    const SppHeader header = makeSppHeader(kTagMagText, method, memory);
    const auto head = encodeSppHeader(header);
    std::vector<std::uint8_t> out(head.begin(), head.end());
    out.resize(kMagTextHeaderBytes, 0);
    for (std::size_t i = 0; i < kArticleColours; ++i)
        for (std::size_t c = 0; c < 3; ++c) out[kMagTextColoursAt + 3 * i + c] = article.colours[i][c];
    fits = true;
    for (const auto& block : splitTextBlocks(article.lines, limit)) {
        const auto packed = method == kMethodStored ? block : packBlock(method, block);
        if (packed.size() + kBlockHead > kTextBlockBuffer) fits = false;
        const std::size_t at = out.size();
        out.resize(at + kBlockHead + packed.size());
        writeLe16(out, at, static_cast<std::uint16_t>(packed.size()));
        writeLe16(out, at + 2, static_cast<std::uint16_t>(block.size()));
        std::copy(packed.begin(), packed.end(), out.begin() + static_cast<std::ptrdiff_t>(at + kBlockHead));
    }
    return out;
}

}  // namespace

std::uint32_t articleRequiredMemory(const std::vector<std::string>& lines) {
    std::size_t total = 0;
    for (const auto& line : lines) total += granules(std::min(line.size(), kMaxLineBytes) + 1);
    const std::size_t fill = (kLinesPerPage - lines.size() % kLinesPerPage) % kLinesPerPage;
    total += fill * granules(2);
    return static_cast<std::uint32_t>(total);
}

std::vector<std::vector<std::uint8_t>> splitTextBlocks(const std::vector<std::string>& lines, std::size_t limit) {
    std::vector<std::vector<std::uint8_t>> blocks;
    std::vector<std::uint8_t> current;
    for (const auto& line : lines) {
        if (!current.empty() && current.size() + line.size() + 1 > limit) blocks.push_back(std::move(current)), current.clear();
        current.insert(current.end(), line.begin(), line.end());
        current.push_back(kCr);
    }
    if (!current.empty()) blocks.push_back(std::move(current));
    return blocks;
}

std::vector<std::uint8_t> writeMagText(const Article& article, std::uint8_t method) {
    if (method > kMethodScrambled) throw IssueError("article method " + std::to_string(method) + " is not 0 to 3");
    // Unpacked: U + 2 <= 19000. Packing may grow a block, so shrink the blocks until it fits.
    std::size_t limit = kTextBlockBuffer - 2;
    for (;;) {
        bool fits = false;
        auto out = writeWithLimit(article, method, limit, fits);
        if (fits) return out;
        limit = limit * 3 / 4;
    }
}

std::vector<std::uint8_t> writeMagTextSmallest(const Article& article, std::uint8_t* chosenMethod) {
    return spp::smallestOf(std::nullopt, [&](std::uint8_t m) { return writeMagText(article, m); }, "the article",
                           chosenMethod);
}

Article readMagText(std::span<const std::uint8_t> file) {
    if (file.size() < kMagTextHeaderBytes || !headerMatches(file, kTagMagText))
        throw IssueError("not a \"Mag text file\"");
    const SppHeader header = parseSppHeader(file.first(kSppHeaderBytes));
    if (header.method > kMethodScrambled) throw IssueError("article method " + std::to_string(header.method) + " is not 0 to 3");
    Article article;
    article.method = header.method;
    article.requiredMemory = header.requiredMemory;
    for (std::size_t i = 0; i < kArticleColours; ++i)
        for (std::size_t c = 0; c < 3; ++c) article.colours[i][c] = file[kMagTextColoursAt + 3 * i + c];
    std::size_t at = kMagTextHeaderBytes;
    std::vector<std::uint8_t> text(kTextBlockBuffer);
    while (file.size() - at >= kBlockHead) {
        const std::uint16_t packed = readLe16(file, at);
        const std::uint16_t unpacked = readLe16(file, at + 2);
        if (packed + kBlockHead > kTextBlockBuffer || unpacked + 2u > kTextBlockBuffer)
            throw IssueError("text block larger than the reader's 19,000-byte buffers");
        if (at + kBlockHead + packed > file.size()) throw IssueError("text block runs past the end of the file");
        PackedBlock in{packed, unpacked, file.subspan(at + kBlockHead, packed)};
        UnpackedBlock out{0, std::span<std::uint8_t>(text.data(), unpacked)};
        unpackBlock(header.method, in, out);
        std::string line;
        for (std::size_t i = 0; i < unpacked; ++i) {
            if (text[i] == kCr) {
                article.lines.push_back(std::move(line));
                line.clear();
            } else if (line.size() < kMaxLineBytes) {
                line.push_back(static_cast<char>(text[i]));
            }
        }
        at += kBlockHead + packed;
    }
    return article;
}

}  // namespace kalmir::tools
