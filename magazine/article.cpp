#include "magazine/article.h"

#include <algorithm>

#include "graphics/buttons.h"
#include "graphics/display.h"
#include "graphics/palette.h"
#include "magazine/article_window.h"
#include "platform/platform.h"
#include "runtime/codepage.h"
#include "storage/bitmap.h"
#include "storage/spp_header.h"
#include "storage/unpack.h"
#include "storage/virtual_file.h"

namespace kalmir {

ArticleState articleState;

void resetArticle() { articleState = ArticleState{}; }

// A line is stored only when its CR arrives, so no line continues from one block into the next.
// Past 255 bytes, input is skipped until that CR: a 300-byte line keeps its first 255. Once
// maxLines are held, further CRs only set the result.
bool appendBlockLines(std::span<const std::uint8_t> block, std::vector<std::string>& lines,
                      std::size_t maxLines) {
    bool cut = false;
    std::string current;
    for (const std::uint8_t byte : block) {
        if (byte == kCarriageReturn) {
            if (lines.size() < maxLines) {
                lines.push_back(current);
            } else {
                cut = true;
            }
            current.clear();
        } else if (current.size() < kMaxLineBytes) {
            current.push_back(static_cast<char>(byte));
        }
    }
    return cut;
}

// 18 lines grow to 34; an empty list stays empty. The default limit of 493 is 29 × 17, so padding
// never takes a loaded article past it.
void padToWholePages(std::vector<std::string>& lines) {
    while (lines.size() % kPageLines != 0) lines.emplace_back(" ");
}

std::string articleLineText(std::string_view line) {
    std::string out;
    out.reserve(line.size() * 2);
    for (std::size_t k = 0; k < line.size(); ++k) {
        const auto b = static_cast<std::uint8_t>(line[k]);
        if (b == kArticleControl) {
            ++k;  // and its parameter
            continue;
        }
        appendUtf8(out, cp852GlyphToUnicode(b));
    }
    return out;
}

std::vector<std::string> writtenArticleText(const ArticleState& article) {
    const int count = std::clamp<int>(article.writtenLines, 0, std::max<int>(article.lineCount, 0));
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(count));
    for (int k = 1; k <= count; ++k) lines.push_back(articleLineText(article.articleLines[static_cast<std::size_t>(k)]));
    return lines;
}

namespace {

// The notice and the screen under it.
Bitmap underNotice;

// The screen is saved before the notice covers it; hideNotice needs that copy, so the two are
// called as a pair.
void showNotice() {
    Bitmap notice = makeBitmap(kNoticeWidth, kNoticeHeight);
    buildButtonImage(kNoticeX, kNoticeY, kNoticeWidth, kNoticeHeight, 2, notice, "Moment...", nullptr, false);
    underNotice = makeBitmap(kNoticeWidth, kNoticeHeight);
    getBitmap(kNoticeX, kNoticeY, kNoticeWidth, kNoticeHeight, underNotice);
    waitVerticalRetrace();
    putBitmap(kNoticeX, kNoticeY, notice);
}

void hideNotice() {
    waitVerticalRetrace();
    putBitmap(kNoticeX, kNoticeY, underNotice);
    underNotice = Bitmap{};
}

}  // namespace

LoadResult loadArticle(std::string_view fileName) {
    showNotice();
    VirtualFile file;
    openVirtualFile(file, fileName);
    std::array<std::uint8_t, kArticleHeaderBytes> header{};
    readVirtualFile(file, header);
    if (!headerMatches(header, kTagMagText)) {
        closeVirtualFile(file);
        hideNotice();
        return LoadResult::NotRecognised;
    }
    std::vector<std::uint8_t> packed(kArticleBlockBytes);
    std::vector<std::uint8_t> unpacked(kArticleBlockBytes);
    const SppHeader fields = parseSppHeader(header);
    // The free memory is measured with the two block buffers held.
    const std::uint32_t freeBytes = platform::freeMemoryBytes();
    const std::uint32_t held = 2 * kArticleBlockBytes;
    const std::uint32_t available = freeBytes > held ? freeBytes - held : 0;
    if (available < fields.requiredMemory) {
        closeVirtualFile(file);
        hideNotice();
        return LoadResult::NotEnoughMemory;
    }
    std::vector<std::string> lines;
    bool textCut = false;
    for (;;) {
        std::span<std::uint8_t> head(packed.data(), kArticleBlockHeadBytes);
        if (readVirtualFileClamped(file, head) < kArticleBlockHeadBytes) break;
        const std::uint16_t packedLength = readLe16(head, 0);
        const std::uint16_t unpackedLength = readLe16(head, 2);
        // A block larger than its buffer is outside the format and would overrun it: the file
        // is refused as not an article, and the shown article stays.
        if (packedLength + kArticleBlockHeadBytes > kArticleBlockBytes ||
            unpackedLength + std::size_t{2} > kArticleBlockBytes) {
            closeVirtualFile(file);
            hideNotice();
            return LoadResult::NotRecognised;
        }
        std::span<std::uint8_t> body(packed.data() + kArticleBlockHeadBytes, packedLength);
        readVirtualFile(file, body);
        UnpackedBlock out{unpackedLength, std::span<std::uint8_t>(unpacked.data(), unpackedLength)};
        unpackBlock(fields.method, PackedBlock{packedLength, unpackedLength, body}, out);
        if (appendBlockLines(std::span<const std::uint8_t>(unpacked.data(), unpackedLength), lines)) {
            textCut = true;
        }
    }
    const auto written = static_cast<std::int16_t>(lines.size());
    padToWholePages(lines);
    // The new text is complete: it replaces the old one, and its colours go into the palette.
    ArticleState& a = articleState;
    for (std::size_t k = 1; k <= kArticleSlots; ++k) a.articleLines[k].clear();
    for (std::size_t i = 0; i < kArticleColourBytes; ++i) {
        screenPalette[kArticleFirstColour * 3 + i] = header[kArticleColoursOffset + i];
    }
    a.textCut = textCut;
    a.writtenLines = written;
    for (std::size_t k = 0; k < lines.size(); ++k) a.articleLines[k + 1] = std::move(lines[k]);
    a.lineCount = static_cast<std::int16_t>(lines.size());
    a.loadedName = std::string(fileName);
    hideNotice();
    closeVirtualFile(file);
    return LoadResult::Loaded;
}

void showArticleColours() {
    // The article's own colours: loaded into the display whenever an article is shown.
    // (The original loaded them only in the start-up fade, so every later article showed the
    // introduction's colours.)
    auto dac = platform::dac();
    for (std::size_t i = 0; i < kArticleColourBytes; ++i) {
        dac[kArticleFirstColour * 3 + i] = screenPalette[kArticleFirstColour * 3 + i];
    }
}

void pageDown() {
    auto& a = articleState;
    a.topLine = static_cast<std::int16_t>(a.topLine + kPageLines);
    if (a.topLine >= a.lineCount - kPageLines) a.topLine = static_cast<std::int16_t>(a.lineCount - 16);
}

void pageUp() {
    auto& a = articleState;
    a.topLine = static_cast<std::int16_t>(a.topLine - kPageLines);
    if (a.topLine < 1) a.topLine = 1;
}

void stepDown() { pageDown(); }
void stepUp() { pageUp(); }
void goToStart() { articleState.topLine = 1; }
void goToEnd() { articleState.topLine = static_cast<std::int16_t>(articleState.lineCount - 16); }

// The limit of 1 comes last so that it wins when there are no lines and the first step gives −16.
void applyScrollRule() {
    auto& a = articleState;
    if (a.topLine >= a.lineCount - kPageLines) a.topLine = static_cast<std::int16_t>(a.lineCount - 16);
    if (a.topLine < 1) a.topLine = 1;
}

}  // namespace kalmir
