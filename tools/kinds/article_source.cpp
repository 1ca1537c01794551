#include "tools/kinds/article_source.h"

#include <charconv>

#include "runtime/codepage.h"
#include "tools/issue_error.h"

namespace kalmir::tools {

// The sixteen colours of the text-mode console, in 6-bit units.
const std::array<Rgb6, kArticleColours> kDefaultArticleColours = {{
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
}};

namespace {

constexpr std::uint8_t kLineEnd = 13;  // CR

std::optional<long> parseNumber(std::string_view text, int base = 10) {
    long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ') ++at;
        std::size_t end = at;
        while (end < text.size() && text[end] != ' ') ++end;
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

struct SourceLine {
    std::string_view text;
    long number;  // 1-based line of the source file
};

std::vector<SourceLine> splitLines(std::string_view utf8) {
    std::vector<SourceLine> lines;
    std::size_t at = 0;
    long number = 1;
    while (at < utf8.size()) {
        std::size_t end = utf8.find('\n', at);
        if (end == std::string_view::npos) end = utf8.size();
        std::string_view line = utf8.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back({line, number++});
        at = end + 1;
    }
    return lines;
}

// The font and colour the reader is drawing with; it starts over at the top of every page.
struct DrawState {
    std::uint8_t font = kPageTopFont;
    std::uint8_t colour = kPageTopColour;
};

void parseHeaderLine(Article& article, const SourceLine& line, const std::string& fileName) {
    const auto fail = [&](const std::string& text) { throw IssueError(placeText(fileName, line.number, text)); };
    const auto w = words(line.text.substr(1));
    if (w.empty()) fail("empty \"@\" line");
    const auto number = [&](std::size_t i, long lo, long hi, const char* what) {
        if (i >= w.size()) fail(std::string("missing ") + what);
        auto v = parseNumber(w[i]);
        if (!v || *v < lo || *v > hi)
            fail(std::string(what) + " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                 ", not \"" + std::string(w[i]) + "\"");
        return *v;
    };
    if (w[0] == "colour" || w[0] == "color") {
        if (w.size() != 5) fail("\"@colour\" takes a colour number and red, green, blue: @colour 7 42 42 42");
        const auto index = static_cast<std::size_t>(number(1, 0, 15, "colour number"));
        for (std::size_t c = 0; c < 3; ++c)
            article.colours[index][c] = static_cast<std::uint8_t>(number(2 + c, 0, 63, "colour component"));
    } else if (w[0] == "method") {
        if (w.size() != 2) fail("\"@method\" takes one number");
        article.method = static_cast<std::uint8_t>(number(1, 0, 3, "method"));
    } else if (w[0] == "memory") {
        if (w.size() != 2) fail("\"@memory\" takes one number");
        article.requiredMemory = static_cast<std::uint32_t>(number(1, 0, 0x7FFFFFFF, "memory"));
    } else {
        fail("unknown header line \"@" + std::string(w[0]) + "\" (known: @colour, @method, @memory)");
    }
}

}  // namespace

std::size_t glyphCount(std::string_view line) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (static_cast<std::uint8_t>(line[i]) == kControlByte) {
            ++i;  // the parameter byte; a control byte at the end ends the line
            continue;
        }
        ++count;
    }
    return count;
}

Article parseArticleSource(std::string_view utf8, const std::string& fileName, std::vector<std::string>* warnings) {
    Article article;
    const auto lines = splitLines(utf8);
    std::size_t first = 0;
    while (first < lines.size() && !lines[first].text.empty() && lines[first].text[0] == '@')
        parseHeaderLine(article, lines[first++], fileName);

    DrawState state;
    for (std::size_t li = first; li < lines.size(); ++li) {
        const SourceLine& source = lines[li];
        if (article.lines.size() % kLinesPerPage == 0) state = DrawState{};
        if (source.text == "{page}") {
            while (article.lines.size() % kLinesPerPage != 0) article.lines.emplace_back();
            continue;
        }
        std::string out;
        std::size_t at = 0;
        long column = 1;
        const auto fail = [&](const std::string& text) {
            throw IssueError(placeText(fileName, source.number, "column " + std::to_string(column) + ": " + text));
        };
        while (at < source.text.size()) {
            const auto cp = decodeUtf8(source.text, at);
            if (!cp) fail("not UTF-8 text");
            if (*cp == '{' && at < source.text.size() && source.text[at] == '{') {
                out.push_back('{');
                ++at;
            } else if (*cp == '{') {
                const std::size_t close = source.text.find('}', at);
                if (close == std::string_view::npos) fail("\"{\" without \"}\" (write \"{{\" for a brace)");
                const std::string_view tag = source.text.substr(at, close - at);
                at = close + 1;
                const auto items = words(tag);
                if (items.empty()) fail("empty markup \"{}\"");
                if (items.size() == 1 && items[0].starts_with("x:")) {
                    auto v = parseNumber(items[0].substr(2), 16);
                    if (!v || *v < 0 || *v > 255) fail("\"{x:HH}\" takes two hex digits");
                    if (*v == kLineEnd) fail("{x:0D} would end the line inside it; start a new line instead");
                    out.push_back(static_cast<char>(*v));
                } else {
                    DrawState next = state;
                    for (auto item : items) {
                        const bool isColour = item.starts_with("c:");
                        const bool isFont = item.starts_with("f:");
                        if (!isColour && !isFont)
                            fail("unknown markup \"{" + std::string(tag) + "}\" (known: {c:N} {f:N} {x:HH} {{)");
                        auto v = parseNumber(item.substr(2));
                        if (!v || *v < 0 || *v > 15) fail("colour and font numbers run from 0 to 15");
                        if (isFont && *v >= kArticleFonts)
                            fail("font " + std::to_string(*v) + " is not loaded by the reader (fonts 0, 1, 2)");
                        (isColour ? next.colour : next.font) = static_cast<std::uint8_t>(*v);
                    }
                    if (((next.font << 4) | next.colour) == kLineEnd)
                        fail("font 0 with colour 13 would make the control pair 254, 13, and 13 ends the line "
                             "in the reader; colour 13 works with fonts 1 and 2 only");
                    state = next;
                    out.push_back(static_cast<char>(kControlByte));
                    out.push_back(static_cast<char>((state.font << 4) | state.colour));
                }
            } else if (*cp == '\t') {
                fail("a tab character; use blanks");
            } else if (*cp < 0x20 || *cp == 0x7F) {
                fail("a control character; write it as {x:HH} if it is meant");
            } else if (*cp == 0x25A0) {
                fail("\"\u25A0\" is the control byte of the format; write {x:FE} if it is meant");
            } else {
                const auto byte = unicodeToCp852(*cp);
                if (!byte) {
                    std::string shown;
                    appendUtf8(shown, *cp);
                    fail("\"" + shown + "\" has no code page 852 form");
                }
                out.push_back(static_cast<char>(*byte));
            }
            ++column;
        }
        if (out.size() > kMaxLineBytes)
            throw IssueError(placeText(fileName, source.number,
                                       "line of " + std::to_string(out.size()) + " bytes; the reader keeps at most 255"));
        if (warnings && glyphCount(out) > kGlyphsPerLine)
            warnings->push_back(placeText(fileName, source.number,
                                          "line of " + std::to_string(glyphCount(out)) +
                                              " glyphs; the window shows 77, the rest is cut off"));
        article.lines.push_back(std::move(out));
        if (article.lines.size() > kMaxArticleLines)
            throw IssueError(placeText(fileName, source.number,
                                       "article longer than 29 pages of 17 lines (493 lines)"));
    }
    return article;
}

std::string formatArticleSource(const Article& article) {
    std::string out;
    for (std::size_t i = 0; i < kArticleColours; ++i) {
        out += "@colour " + std::to_string(i);
        for (auto c : article.colours[i]) out += " " + std::to_string(c);
        out += "\n";
    }
    if (article.method) out += "@method " + std::to_string(*article.method) + "\n";
    if (article.requiredMemory) out += "@memory " + std::to_string(*article.requiredMemory) + "\n";

    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto raw = [&](std::uint8_t b) {
        out += "{x:";
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
        out += "}";
    };
    DrawState state;
    for (std::size_t li = 0; li < article.lines.size(); ++li) {
        if (li % kLinesPerPage == 0) state = DrawState{};
        const std::string& line = article.lines[li];
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto b = static_cast<std::uint8_t>(line[i]);
            if (b == kControlByte && i + 1 < line.size()) {
                const auto p = static_cast<std::uint8_t>(line[++i]);
                DrawState next{static_cast<std::uint8_t>(p >> 4), static_cast<std::uint8_t>(p & 15)};
                if (next.font >= kArticleFonts) {
                    raw(b);
                    raw(p);
                } else if (next.font == state.font) {
                    out += "{c:" + std::to_string(next.colour) + "}";
                } else if (next.colour == state.colour) {
                    out += "{f:" + std::to_string(next.font) + "}";
                } else {
                    out += "{f:" + std::to_string(next.font) + " c:" + std::to_string(next.colour) + "}";
                }
                if (next.font < kArticleFonts) state = next;
            } else if (b == '{') {
                out += "{{";
            } else if (b < 0x20 || b == 0x7F || b == kControlByte || b == 0xFF || (li == 0 && i == 0 && b == '@')) {
                raw(b);
            } else {
                appendUtf8(out, cp852ToUnicode(b));
            }
        }
        out += "\n";
    }
    return out;
}

}  // namespace kalmir::tools
