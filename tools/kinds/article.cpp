#include "tools/kinds/article.h"

#include "tools/kinds/article_source.h"
#include "tools/kinds/mag_text.h"

namespace kalmir::tools {

Encoded encodeArticleMember(const KindInput& input) {
    const KindSource& source = input.sources.front();
    Encoded out;
    Article article = parseArticleSource(std::string(source.bytes.begin(), source.bytes.end()),
                                         source.path.filename().string(), &out.warnings);
    for (const auto& line : article.lines) out.contentBytes += line.size() + 1;
    const auto chosen = input.method ? input.method : article.method;
    out.bytes = chosen ? writeMagText(article, *chosen) : writeMagTextSmallest(article);
    return out;
}

// A requiredMemory that is the computed one is left out of the source.
DecodedSources decodeArticleMember(const DecodeInput& in) {
    Article a = readMagText(in.bytes);
    if (a.requiredMemory == articleRequiredMemory(a.lines)) a.requiredMemory.reset();
    const std::string text = formatArticleSource(a);
    return {{{in.base + ".txt", std::vector<std::uint8_t>(text.begin(), text.end())}}, {}, {}, {}};
}

}  // namespace kalmir::tools
