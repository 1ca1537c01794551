// Fuzz target: the export's text forms of an article. The input is split at CR into lines as
// the article loader splits them; the lines go to the text file and the HTML, and the first
// line, as a member name, to the page name, which must be a safe file name. The text holds
// no control byte but its line ends.
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/host_files.h"
#include "tools/export/site.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kalmir::exporter::ArticleCapture article;
    article.lines.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 13) {
            article.lines.emplace_back();
        } else if (article.lines.back().size() < 255) {
            article.lines.back() += static_cast<char>(data[i]);
        }
    }
    article.writtenLines = article.lines.size();
    const std::string text = kalmir::exporter::articleText(article);
    const std::string html = kalmir::exporter::articleLinesMarkup(article, 0, article.lines.size()).str();
    if (html.find('<', 0) == std::string::npos) std::abort();
    // Every line of the text ends with a line end, and no other byte is a control byte.
    std::size_t ends = 0;
    for (char c : text) {
        ends += c == '\n';
        if (c != '\n' && static_cast<unsigned char>(c) < 32) std::abort();
    }
    if (ends != article.lines.size()) std::abort();
    const std::string name = kalmir::exporter::pageName(article.lines.front().substr(0, 12));
    if (!kalmir::host::isSafeFileName(name + ".html")) std::abort();
    return 0;
}
