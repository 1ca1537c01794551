/*
 * Turns an article source into the bytes of a packed text member and back, handing the parsing,
 * formatting and packing to the functions of tools/issue.
 */
#include "tools/kinds/article.h"

#include "tools/issue/article_source.h"
#include "tools/issue/mag_text.h"
#include "tools/tool_files.h"

namespace kalmir::tools {

std::vector<std::uint8_t> encodeArticleFile(const std::filesystem::path& path, std::optional<std::uint8_t> method,
                                            std::vector<std::string>& warnings, std::size_t& content) {
    const auto bytes = readSourceBytes(path, kMaxTextSourceBytes, "an article");
    Article article = parseArticleSource(std::string(bytes.begin(), bytes.end()), path.filename().string(), &warnings);
    // Adds to `content` instead of setting it, so the caller provides the starting value. Each
    // line counts one more than its characters: lines of 3 and 0 add 4 + 1 = 5.
    for (const auto& line : article.lines) content += line.size() + 1;
    const auto chosen = method ? method : article.method;
    return chosen ? writeMagText(article, *chosen) : writeMagTextSmallest(article);
}

// Uses the first source only; the resource's own method, when set, wins over the one in the
// article.
std::vector<std::uint8_t> encodeArticleMember(const EncodeContext& context, std::size_t& content) {
    return encodeArticleFile(sourcePath(context, 0), context.resource.method, context.warnings, content);
}

// A requiredMemory that is the computed one is left out of the source.
DecodedSources decodeArticleMember(const DecodeInput& in) {
    Article a = readMagText(in.bytes);
    if (a.requiredMemory == articleRequiredMemory(a.lines)) a.requiredMemory.reset();
    const std::string text = formatArticleSource(a);
    return {{{in.base + ".txt", std::vector<std::uint8_t>(text.begin(), text.end())}}, {}, {}, {}};
}

}  // namespace kalmir::tools
