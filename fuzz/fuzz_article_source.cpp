// Fuzz target: spptool's article markup parser, then the "Mag text file" writer on what it
// accepted. A refused source throws the tool's one-line error.
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "tools/kinds/article_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmir::tools;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        std::vector<std::string> warnings;
        const Article a = parseArticleSource(text, "fuzz.txt", &warnings);
        if (a.lines.size() > kMaxArticleLines) std::abort();
        for (const std::string& line : a.lines) {
            if (line.size() > kMaxLineBytes) std::abort();
            glyphCount(line);
        }
        const Article again = parseArticleSource(formatArticleSource(a), "again.txt");
        if (again.lines != a.lines) std::abort();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
