// Fuzz target: the export's text forms of an article. The input is split at CR into lines as
// the article loader splits them; the lines go to the text file and the HTML, and the first
// line, as a member name, to the page name, which must be a safe file name.
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/host_files.h"
#include "tools/export/site.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 13) {
            lines.emplace_back();
        } else if (lines.back().size() < 255) {
            lines.back() += static_cast<char>(data[i]);
        }
    }
    const std::string text = kalmir::exporter::articleText(lines);
    const std::string html = kalmir::exporter::articleHtmlLines(lines);
    if (html.find('<', 0) == std::string::npos && !lines.empty()) std::abort();
    // Every line of the text ends with a line end: as many as there are lines, or more when a
    // line holds LF bytes of its own.
    std::size_t ends = 0;
    for (char c : text) ends += c == '\n';
    if (ends < lines.size()) std::abort();
    const std::string name = kalmir::exporter::pageName(lines.front().substr(0, 12));
    if (!kalmir::host::isSafeFileName(name + ".html")) std::abort();
    return 0;
}
