#include "magazine/article.h"

#include <algorithm>

#include "platform/platform.h"
#include "storage/spp_header.h"
#include "storage/unpack.h"
#include "storage/virtual_file.h"

namespace kalmir {

ArticleState articleState;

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

void padToWholePages(std::vector<std::string>& lines) {
    while (lines.size() % kPageLines != 0) lines.emplace_back(" ");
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

void applyScrollRule() {
    auto& a = articleState;
    if (a.topLine >= a.lineCount - kPageLines) a.topLine = static_cast<std::int16_t>(a.lineCount - 16);
    if (a.topLine < 1) a.topLine = 1;
}

}  // namespace kalmir
