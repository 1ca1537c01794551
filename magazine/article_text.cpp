#include "magazine/article_text.h"

#include <algorithm>

#include "magazine/article_window.h"
#include "runtime/codepage.h"

namespace kalmir {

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

}  // namespace kalmir
