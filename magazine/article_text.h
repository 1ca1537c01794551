#pragma once
// An article's lines as text to read (the export's text files and pages, a text layer over the
// screen): the control pairs (byte 254 and its parameter) dropped, every other byte as the
// character its glyph shows, in UTF-8, and only the lines the text holds, not the lines of one
// blank the loader adds to fill the last page.
#include <string>
#include <string_view>
#include <vector>

#include "magazine/article.h"

namespace kalmir {

// One line: control pairs out (a 254 last on the line has no parameter and ends it), each
// byte as cp852GlyphToUnicode gives it, so no control byte comes out.
std::string articleLineText(std::string_view line);

// The loaded article's own lines (1 .. writtenLines) through articleLineText.
std::vector<std::string> writtenArticleText(const ArticleState& article);

}  // namespace kalmir
