#include "tools/export/site.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "magazine/article.h"
#include "magazine/article_window.h"
#include "music/mod_loader.h"
#include "music/sound_output.h"
#include "platform/display_rgb.h"
#include "runtime/codepage.h"
#include "runtime/host_files.h"
#include "runtime/text.h"
#include "runtime/version.h"
#include "runtime/wav.h"
#include "storage/spp_header.h"
#include "tools/export/epub.h"
#include "tools/export/names.h"
#include "tools/export/provenance.h"
#include "tools/kinds/image_codecs.h"
#include "tools/kinds/kinds.h"
#include "tools/mod_render.h"
#include "tools/png.h"
#include "tools/sha256.h"

namespace kalmir::exporter {
namespace {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kTitlePictureMember = "KALPIC.SPP";
// The contrast WCAG AA asks of normal text.
constexpr double kWcagAaContrast = 4.5;

// Only a view: the text must outlive the span. A temporary passed as asBytes(articleText(...)) is
// fine inside a write() call, because it lives until the whole statement ends.
std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The issue's texts (captions, titles, names) as the reader's glyphs show them: never a
// control byte in a page or in issue.json.
std::string utf8(std::string_view cp852Text) { return cp852GlyphsToUtf8(cp852Text); }

// ---- colours ---------------------------------------------------------------------------------

struct Rgb {
    double r = 0, g = 0, b = 0;   // 0..255
};

Rgb dacColour(std::uint8_t r6, std::uint8_t g6, std::uint8_t b6) {
    return {double(platform::dacComponentTo8(r6)), double(platform::dacComponentTo8(g6)), double(platform::dacComponentTo8(b6))};
}

std::string hex(const Rgb& c) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "#";
    for (const double v : {c.r, c.g, c.b}) {
        const auto byte = static_cast<unsigned>(std::clamp(std::lround(v), 0l, 255l));
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// WCAG 2 relative luminance and contrast ratio.
double luminance(const Rgb& c) {
    const auto linear = [](double v) {
        v = std::round(v) / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}
double contrast(const Rgb& a, const Rgb& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The text colour as the reader shows it, or, when it falls below WCAG AA on the panel's
// background, moved towards white (on a dark panel) or black (on a light one) just enough.
Rgb readableColour(const Rgb& text, const Rgb& background) {
    if (contrast(text, background) >= kWcagAaContrast) return text;
    const Rgb target = luminance(background) < 0.18 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
    for (int step = 1; step <= 64; ++step) {
        const double t = step / 64.0;
        const Rgb c{text.r + (target.r - text.r) * t, text.g + (target.g - text.g) * t, text.b + (target.b - text.b) * t};
        const Rgb rounded{std::round(c.r), std::round(c.g), std::round(c.b)};
        if (contrast(rounded, background) >= kWcagAaContrast) return rounded;
    }
    return target;
}

// Widens the DAC's 6-bit components to the 8 bits PNG uses. Entry i sits at bytes 3i to 3i + 2, so
// colour 10 is read from bytes 30 to 32.
std::vector<tools::Rgb8> dacPalette(const std::array<std::uint8_t, platform::kDacBytes>& dac) {
    std::vector<tools::Rgb8> palette(256);
    for (std::size_t i = 0; i < 256; ++i) {
        for (std::size_t c = 0; c < 3; ++c) palette[i][c] = platform::dacComponentTo8(dac[i * 3 + c]);
    }
    return palette;
}

tools::IndexedImage screenImage(const Screen& screen) {
    tools::IndexedImage image;
    image.width = platform::kScreenWidth;
    image.height = platform::kScreenHeight;
    image.pixels = screen.pixels;
    image.palette = dacPalette(screen.dac);
    return image;
}

// ---- templates -------------------------------------------------------------------------------

constexpr std::string_view kStyle = R"(body { font-family: sans-serif; margin: 1em 2em; background: #f4f1ea; color: #222; }
a { color: #1a4f8a; }
nav ul { list-style: none; padding: 0; margin: 0 0 1em 0; display: flex; flex-wrap: wrap; gap: 0.3em 1.5em; }
.detail { color: #595959; }
.error { color: #a00000; }
.offbar { border-left: 4px dashed #8a6d3b; padding-left: 0.8em; }
.page { margin-bottom: 1.5em; }
.page h2 { font-size: 1em; margin: 0.5em 0; }
.row { display: flex; flex-wrap: wrap; gap: 1em; align-items: flex-start; }
/* At least the reader's 80 columns, wider for a longer line: every line stays on its panel. */
.text { font-family: monospace; font-size: 15px; line-height: 16px; padding: 6px; min-width: 80ch; width: max-content; }
.l { white-space: pre; min-height: 16px; }
.f1 { font-style: italic; }
.f2 { font-weight: bold; }
.shot { image-rendering: pixelated; border: 1px solid #888; }
.thumb { image-rendering: pixelated; }
.pictures { list-style: none; padding: 0; display: flex; flex-wrap: wrap; gap: 0.5em; }
.pictures img { max-width: 160px; max-height: 120px; }
ul.items li { margin: 0.2em 0; }
table { border-collapse: collapse; }
th, td { text-align: left; padding: 0.3em 0.8em; border-bottom: 1px solid #c8c2b4; vertical-align: middle; }
mark { background: #ffe27a; color: #222; }
)";

constexpr std::string_view kPageTemplate = R"(<!DOCTYPE html>
<html lang="pl">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{{title}}</title>
<link rel="stylesheet" href="style.css">
{{raw:head}}</head>
<body>
<header>
<nav aria-label="{{attr:navLabel}}"><ul>
{{raw:nav}}</ul></nav>
</header>
<main>
{{raw:main}}</main>
</body>
</html>
)";

constexpr std::string_view kNavLink = R"(<li><a href="{{attr:href}}">{{text}}</a></li>
)";
constexpr std::string_view kNavLinkRel = R"(<li><a href="{{attr:href}}" rel="{{attr:rel}}">{{text}}</a></li>
)";

constexpr std::string_view kArticleStyle = R"(<style>
{{raw:rules}}</style>
)";
constexpr std::string_view kColourRule = R"(.{{attr:name}} { {{attr:property}}: {{attr:value}}; }
)";

constexpr std::string_view kArticleMain = R"(<h1>{{caption}}</h1>
<p class="detail">{{detail}}stron: {{pageCount}} · <a href="{{attr:textFile}}">tekst</a></p>
{{raw:pages}})";

constexpr std::string_view kArticlePage = R"(<section class="page" id="page-{{attr:number}}" aria-labelledby="page-{{attr:number}}-h">
<h2 id="page-{{attr:number}}-h">Strona {{number}} z {{pageCount}}</h2>
<div class="row">
<div class="text">
{{raw:lines}}</div>
<img class="shot" src="{{attr:src}}" width="640" height="480" loading="lazy" alt="{{attr:alt}}">
</div>
</section>
)";

constexpr std::string_view kLine = R"(<div class="l">{{raw:spans}}</div>
)";
constexpr std::string_view kSpan = R"(<span class="f{{attr:font}} c{{attr:colour}}">{{text}}</span>)";

struct NavLink {
    std::string href, text, rel;
};

Markup navMarkup(const std::vector<NavLink>& links) {
    std::vector<Markup> items;
    for (const NavLink& l : links) {
        items.push_back(l.rel.empty() ? fill(kNavLink, {{"href", l.href}, {"text", l.text}})
                                      : fill(kNavLinkRel, {{"href", l.href}, {"rel", l.rel}, {"text", l.text}}));
    }
    return joined(items);
}

Markup page(const std::string& title, const std::string& navLabel, const std::vector<NavLink>& nav, const Markup& main,
            const Markup& head = {}) {
    return fill(kPageTemplate,
                {{"title", title}, {"head", head}, {"navLabel", navLabel}, {"nav", navMarkup(nav)}, {"main", main}});
}

void writePage(const SiteWriter& write, const std::string& name, const Markup& markup) { write(name, asBytes(markup.str())); }

}  // namespace

Markup articleLinesMarkup(const ArticleCapture& article, std::size_t first, std::size_t count) {
    std::vector<Markup> out;
    unsigned font = 0, colour = kArticleStartColour - kArticleFirstColour;
    const std::size_t end = std::min(first + count, std::min(article.writtenLines, article.lines.size()));
    for (std::size_t i = first; i < end; ++i) {
        const std::string& line = article.lines[i];
        std::vector<Markup> spans;
        std::string run;   // code page 852 bytes drawn in the current state
        const auto flush = [&] {
            if (run.empty()) return;
            spans.push_back(fill(kSpan, {{"font", std::to_string(font)}, {"colour", std::to_string(colour)},
                                         {"text", articleLineText(run)}}));
            run.clear();
        };
        for (std::size_t k = 0; k < line.size(); ++k) {
            const auto b = static_cast<std::uint8_t>(line[k]);
            if (b == kArticleControl) {
                if (k + 1 >= line.size()) break;
                flush();
                const auto p = static_cast<std::uint8_t>(line[++k]);
                font = p >> 4;
                colour = p & 15u;
                continue;
            }
            run += line[k];
        }
        flush();
        out.push_back(fill(kLine, {{"spans", joined(spans)}}));
    }
    return joined(out);
}

std::string articleText(const ArticleCapture& article) {
    std::string out;
    const std::size_t count = std::min(article.writtenLines, article.lines.size());
    for (std::size_t i = 0; i < count; ++i) out += articleLineText(article.lines[i]) + "\n";
    return out;
}

namespace {

// One article page to be written. `capture` points into the IssueCapture and owns nothing, so the
// issue must stay alive and unmoved while these are in use.
struct Article {
    std::string name;        // page name
    std::string caption;     // UTF-8
    std::string detail;      // UTF-8
    const ArticleCapture* capture = nullptr;
};

}  // namespace

Markup articleStyle(const ArticleCapture& a) {
    const Rgb background = dacColour(a.background[0], a.background[1], a.background[2]);
    std::vector<Markup> rules;
    for (std::size_t m = 0; m < kArticleColourCount; ++m) {
        const Rgb shown = dacColour(a.colours[m * 3], a.colours[m * 3 + 1], a.colours[m * 3 + 2]);
        rules.push_back(fill(kColourRule, {{"name", "c" + std::to_string(m)}, {"property", "color"},
                                           {"value", hex(readableColour(shown, background))}}));
    }
    rules.push_back(fill(kColourRule, {{"name", "text"}, {"property", "background"}, {"value", hex(background)}}));
    return fill(kArticleStyle, {{"rules", joined(rules)}});
}

namespace {

// Page numbers start at 1, matching the number the PageSink received with each screen. Only the
// paths are listed here; the pictures were handed over during the capture.
Json pagesJson(const Article& a) {
    Json pages = Json::array();
    for (std::size_t k = 1; k <= a.capture->pageCount; ++k) pages.push_back("pages/" + a.name + "-" + std::to_string(k) + ".png");
    return pages;
}

std::string issueTitle(std::uint16_t issueNumber) { return "kalmir " + zeroPadded(issueNumber, 3); }

void writeArticle(const Article& a, const Article* previous, const Article* next, std::uint16_t issueNumber,
                  const SiteWriter& write) {
    const ArticleCapture& c = *a.capture;
    write("text/" + a.name + ".txt", asBytes(articleText(c)));
    const std::string pageCount = std::to_string(c.pageCount);
    std::vector<Markup> pages;
    for (std::size_t k = 0; k < c.pageCount; ++k) {
        const std::string number = std::to_string(k + 1);
        pages.push_back(fill(kArticlePage, {{"number", number},
                                            {"pageCount", pageCount},
                                            {"lines", articleLinesMarkup(c, k * kPageLines, kPageLines)},
                                            {"src", "pages/" + a.name + "-" + number + ".png"},
                                            {"alt", "Strona " + number + " z " + pageCount + ": " + a.caption}}));
    }
    const Markup main = fill(kArticleMain, {{"caption", a.caption},
                                            {"detail", a.detail.empty() ? std::string() : a.detail + " · "},
                                            {"pageCount", pageCount},
                                            {"textFile", "text/" + a.name + ".txt"},
                                            {"pages", joined(pages)}});
    std::vector<NavLink> nav{{"index.html", "Spis treści", ""}};
    if (previous) nav.push_back({previous->name + ".html", "« " + previous->caption, "prev"});
    if (next) nav.push_back({next->name + ".html", next->caption + " »", "next"});
    writePage(write, a.name + ".html", page(a.caption + " - " + issueTitle(issueNumber), "Nawigacja", nav, main, articleStyle(c)));
}

// What the reader uses a member for, for the pictures' alt texts.
std::string memberRole(const std::string& upper, tools::ResourceKind kind) {
    static const std::map<std::string, std::string> roles = {
        {"KALPIC.SPP", "Strona tytułowa"},         {"TEXTURE.SPP", "Tekstura przycisków"},
        {"TEXTUREP.SPP", "Paleta tekstur"},        {"UTIL.SPP", "Ikony przewijania"},
        {"UTILP.SPP", "Paleta ikon"},              {"KALMIR.SPP", "Części logo i cyfry numeru"},
        {"KALMIRP.SPP", "Paleta logo"},            {"MODERNFO.SPP", "Czcionka tekstów i menu"},
        {"ITALICS.SPP", "Kursywa tekstów"},        {"HUGE.SPP", "Duża czcionka tekstów"},
        {"LCD.SPP", "Czcionka licznika stron"},    {"ANTIQUE.SPP", "Czcionka przycisków"},
    };
    if (const auto it = roles.find(upper); it != roles.end()) return it->second;
    switch (kind) {
        case tools::ResourceKind::Picture: return "Obraz " + upper;
        case tools::ResourceKind::Sprites: return "Ikony " + upper;
        case tools::ResourceKind::Palette: return "Paleta " + upper;
        case tools::ResourceKind::Font: return "Czcionka " + upper;
        default: return upper;
    }
}

struct PictureFile {
    std::string file;
    std::string alt;
};
struct PictureFiles {
    Json list = Json::array();
    std::vector<PictureFile> shown;
    std::string titlePicture;
};

PictureFiles writePictures(const IssueCapture& issue, std::vector<std::string>& warnings, const SiteWriter& write) {
    PictureFiles result;
    std::map<std::string, Palette> palettes;  // by upper-cased member name
    for (const MemberBytes& m : issue.members) {
        if (!headerMatches(m.bytes, kTagPalette)) continue;
        try {
            palettes[upperName(m.name)] = tools::decodePaletteSpp(m.bytes).palette;
        } catch (const std::runtime_error&) {
        }
    }
    NameClaims names;
    names.taken.insert("logo");  // the logo cut from the screen
    for (const MemberBytes& m : issue.members) {
        const std::string base = names.claim(pageName(m.name));
        const std::optional<tools::ResourceKind> kind = tools::kindOfTag(m.bytes);
        if (!kind || !tools::kindCodec(*kind).show) continue;
        const tools::KindCodec& codec = tools::kindCodec(*kind);
        const std::string upper = upperName(m.name);
        Json entry = Json::object();
        entry["member"] = utf8(m.name);
        entry["kind"] = std::string(codec.name);
        Json files = Json::array();
        try {
            std::optional<Palette> palette;
            if (*kind == tools::ResourceKind::Sprites) {
                const auto dot = upper.rfind('.');
                const std::string partner = dot == std::string::npos ? upper + "P" : upper.substr(0, dot) + "P" + upper.substr(dot);
                if (auto it = palettes.find(partner); it != palettes.end()) palette = it->second;
            }
            const auto shown = codec.show(m.bytes, palette);
            if (!shown) continue;
            const std::string role = memberRole(utf8(upper), *kind);
            for (std::size_t i = 0; i < shown->size(); ++i) {
                const tools::ShownImage& image = (*shown)[i];
                const std::string file = std::string(codec.shownFolder) + "/" + base + image.suffix;
                write(file, tools::encodeIndexedPng(image.image));
                files.push_back(file);
                std::string alt = role;
                if (shown->size() > 1) alt += ", " + std::to_string(i + 1) + " z " + std::to_string(shown->size());
                result.shown.push_back({file, alt});
                if (*kind == tools::ResourceKind::Picture && upper == kTitlePictureMember) result.titlePicture = file;
            }
        } catch (const std::runtime_error& e) {
            warnings.push_back(utf8(m.name) + ": " + e.what());
            entry["error"] = e.what();
        }
        entry["files"] = files;
        result.list.push_back(entry);
    }
    return result;
}

Json writeMusic(const IssueCapture& issue, std::vector<std::string>& warnings, const SiteWriter& write) {
    if (!issue.hasModule) return nullptr;
    Json music = Json::object();
    write("music.mod", issue.module);
    music["title"] = tools::titleOf(issue.module);
    Json samples = Json::array();
    for (std::size_t k = 0; k < kSampleSlots; ++k) {
        const std::size_t at = modSampleHeaderAt(k + 1);
        std::string name;
        for (std::size_t i = 0; i < kModSampleNameBytes && at + i < issue.module.size() && issue.module[at + i] != 0; ++i) {
            const auto b = issue.module[at + i];
            name += b >= 0x20 ? static_cast<char>(b) : ' ';
        }
        while (!name.empty() && name.back() == ' ') name.pop_back();
        samples.push_back(utf8(name));
    }
    music["samples"] = samples;
    music["mod"] = "music.mod";
    try {
        const Bytes wav = tools::renderModule("KALMIR#1.MUS", issue.module, std::nullopt, false);
        write("music.wav", wavFile(wav));
        music["seconds"] = wav.size() / kMixRate;
        music["wav"] = "music.wav";
    } catch (const std::runtime_error& e) {
        warnings.push_back(std::string("KALMIR#1.MUS: ") + e.what());
        music["error"] = e.what();
    }
    return music;
}

// Served over HTTP it goes on to the reader at once; opened from the disk (where the browser
// would load neither the program nor the issue) it says how to serve the folder.
constexpr std::string_view kReadMain = R"page(<h1>{{title}}</h1>
<p id="reader"><a href="reader/index.html">Czytaj ten numer w przeglądarce</a> (strona musi być podana przez serwer HTTP).</p>
<script>
if (location.protocol === 'file:') {
  document.getElementById('reader').textContent = 'Czytnik działa tylko podany przez serwer HTTP, nie otwarty z dysku. W folderze tej strony uruchom: python3 -m http.server 8000, a potem otwórz http://127.0.0.1:8000/read.html';
} else {
  location.replace('reader/index.html');
}
</script>
<noscript><p><a href="reader/index.html">reader/index.html</a></p></noscript>
)page";

void writeReader(const IssueCapture& issue, const SiteOptions& options, const SiteWriter& write) {
    for (const ReaderFile& f : *options.reader) write("reader/" + f.name, f.bytes);
    write("reader/issue/KALMIR#1.SPP", issue.archive);
    Json files = Json::array({"KALMIR#1.SPP"});
    if (issue.hasModule) {
        write("reader/issue/KALMIR#1.MUS", issue.module);
        files.push_back("KALMIR#1.MUS");
    }
    write("reader/issue/manifest.json", asBytes(Json{{"files", files}}.dump() + "\n"));
    writePage(write, "read.html",
              page(issueTitle(issue.issueNumber), "Nawigacja", {{"index.html", "Spis treści", ""}},
                   fill(kReadMain, {{"title", issueTitle(issue.issueNumber)}})));
}

// The members' provenance, and their raw bytes in members/.
Json writeMembers(const IssueCapture& issue, const SiteWriter& write) {
    Json list = Json::array();
    NameClaims names;
    for (std::size_t i = 0; i < issue.members.size(); ++i) {
        const MemberBytes& m = issue.members[i];
        std::string name = cp852GlyphsToUtf8(m.name);
        if (!host::isSafeFileName(name)) name = "member-" + std::to_string(i + 1);
        const std::string file = "members/" + names.claim(name);
        write(file, m.bytes);
        const MemberFacts facts = memberFacts(m.bytes);
        Json j = Json::object();
        j["name"] = utf8(m.name);
        j["file"] = file;
        j["offset"] = m.offset;
        j["stored"] = m.bytes.size();
        j["unpacked"] = facts.unpacked ? Json(*facts.unpacked) : Json(nullptr);
        j["method"] = facts.method ? Json(*facts.method) : Json(nullptr);
        j["kind"] = facts.kind;
        j["sha256"] = tools::sha256Hex(m.bytes);
        list.push_back(j);
    }
    return list;
}

// The introduction's first line that holds a letter or digit, its blanks trimmed.
std::string titleLine(const ArticleCapture& intro) {
    const std::string text = articleText(intro);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        const auto first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        line = line.substr(first, line.find_last_not_of(' ') - first + 1);
        if (std::any_of(line.begin(), line.end(), [](char c) {
                const auto u = static_cast<unsigned char>(c);
                return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u >= 0x80;
            })) {
            return line;
        }
    }
    return {};
}

constexpr std::string_view kIndexMain = R"(<h1>{{title}}</h1>
{{raw:titlePicture}}<section aria-labelledby="contents">
<h2 id="contents">Spis treści</h2>
<p><a href="{{attr:intro}}">Wstęp</a>{{introTitle}}</p>
{{raw:sections}}</section>
{{raw:pictures}})";
constexpr std::string_view kTitlePicture = R"(<p><img class="thumb" src="{{attr:src}}" width="640" height="480" alt="{{attr:alt}}"></p>
)";
constexpr std::string_view kMenuSection = R"(<section class="{{attr:class}}">
<h3>{{title}}</h3>
{{raw:heading}}<ul class="items">
{{raw:items}}</ul>
</section>
)";
constexpr std::string_view kMenuHeading = R"(<p class="detail">{{heading}}</p>
)";
constexpr std::string_view kItemLink = R"(<li><a href="{{attr:href}}">{{caption}}</a>{{raw:detail}}</li>
)";
constexpr std::string_view kItemError = R"(<li>{{caption}}{{raw:detail}} <span class="error">{{error}}</span></li>
)";
constexpr std::string_view kItemPlain = R"(<li>{{caption}}{{raw:detail}}</li>
)";
constexpr std::string_view kItemDetail = R"( <span class="detail">{{detail}}</span>)";
constexpr std::string_view kPictures = R"(<section aria-labelledby="pictures">
<h2 id="pictures">Grafika i czcionki</h2>
<ul class="pictures">
{{raw:items}}</ul>
</section>
)";
constexpr std::string_view kPictureItem = R"(<li><a href="{{attr:href}}"><img class="thumb" src="{{attr:href}}" alt="{{attr:alt}}"></a></li>
)";

}  // namespace

std::vector<std::uint8_t> screenPng(const Screen& screen) { return tools::encodeIndexedPng(screenImage(screen)); }

IssueSummary writeIssueSite(const IssueCapture& issue, const SiteOptions& options, const SiteWriter& write) {
    IssueSummary summary;
    summary.issueNumber = issue.issueNumber;
    summary.warnings = issue.warnings;
    summary.sha256 = tools::sha256Hex(issue.archive);
    summary.title = titleLine(issue.introduction);
    const std::string title = issueTitle(issue.issueNumber);
    write("style.css", asBytes(kStyle));

    // The articles in reading order: the introduction, then the menu's items.
    std::vector<Article> articles;
    articles.push_back(Article{issue.introduction.name, "Wstęp", "", &issue.introduction});
    std::vector<std::vector<std::string>> itemNames(issue.sections.size());
    for (std::size_t s = 0; s < issue.sections.size(); ++s) {
        for (const ItemCapture& item : issue.sections[s].items) {
            std::string name;
            if (item.article && item.article->error.empty()) {
                name = item.article->name;
                articles.push_back(Article{name, utf8(item.caption), utf8(item.detail), &*item.article});
            }
            itemNames[s].push_back(name);
        }
    }
    for (std::size_t i = 0; i < articles.size(); ++i) {
        writeArticle(articles[i], i > 0 ? &articles[i - 1] : nullptr, i + 1 < articles.size() ? &articles[i + 1] : nullptr,
                     issue.issueNumber, write);
        summary.documents.push_back(SearchDocument{articles[i].caption, articles[i].name + ".html", articleText(*articles[i].capture)});
    }
    summary.articleCount = articles.size() - 1;

    PictureFiles pictures = writePictures(issue, summary.warnings, write);
    if (issue.logo.width > 0) {
        tools::IndexedImage logo;
        logo.width = issue.logo.width;
        logo.height = issue.logo.height;
        logo.pixels = issue.logo.pixels;
        logo.palette = dacPalette(issue.logo.dac);
        write("pictures/logo.png", tools::encodeIndexedPng(logo));
        pictures.list.insert(pictures.list.begin(), Json{{"member", "KALMIR.SPP"}, {"kind", "logo"}, {"files", Json::array({"pictures/logo.png"})}});
        pictures.shown.insert(pictures.shown.begin(), PictureFile{"pictures/logo.png", "Logo z numerem " + zeroPadded(issue.issueNumber, 3)});
    }
    summary.titlePicture = pictures.titlePicture;
    const Json music = writeMusic(issue, summary.warnings, write);
    if (options.reader) writeReader(issue, options, write);
    const Json members = writeMembers(issue, write);

    // The EPUB, from the same lines and page pictures.
    if (options.pagePictures && options.epub) {
        EpubBook book;
        book.title = title;
        book.identifier = "urn:sha256:" + summary.sha256;
        book.modified = options.modified;
        for (const Article& a : articles) {
            EpubChapter chapter{a.name, a.caption, a.capture, {}};
            for (std::size_t k = 1; k <= a.capture->pageCount; ++k) chapter.pages.push_back("pages/" + a.name + "-" + std::to_string(k) + ".png");
            book.chapters.push_back(std::move(chapter));
        }
        for (const SectionCapture& section : issue.sections) {
            EpubSection s{utf8(section.title.empty() ? std::string_view() : std::string_view(section.title)), {}};
            for (const ItemCapture& item : section.items) {
                if (item.article && item.article->error.empty()) s.chapters.push_back(item.article->name);
            }
            if (!s.chapters.empty()) book.sections.push_back(std::move(s));
        }
        book.pictures = options.pagePictures;
        book.cover = pictures.titlePicture;
        *options.epub = issueEpub(book);
        if (!options.epubFile.empty()) write(options.epubFile, *options.epub);
    }

    // issue.json
    Json root = Json::object();
    root["schema"] = kIssueJsonSchema;
    root["generator"] = "kalmir spptool export " + std::string(kVersion);
    root["issue"] = issue.issueNumber;
    Json source = Json{{"name", options.source.name}, {"kind", options.source.kind}};
    if (options.source.kind == "archive") source["folder"] = options.source.folder;
    source["sha256"] = options.source.sha256.empty() ? Json(nullptr) : Json(options.source.sha256);
    root["source"] = source;
    root["files"] = Json{{"KALMIR#1.SPP", Json{{"size", issue.archive.size()}, {"sha256", summary.sha256}}},
                         {"KALMIR#1.MUS", issue.hasModule ? Json{{"size", issue.module.size()}, {"sha256", tools::sha256Hex(issue.module)}}
                                                          : Json(nullptr)}};
    const Article& intro = articles.front();
    root["introduction"] = Json{{"member", utf8(issue.introduction.member)},
                                {"title", summary.title},
                                {"text", "text/" + intro.name + ".txt"},
                                {"html", intro.name + ".html"},
                                {"pages", pagesJson(intro)}};
    Json sections = Json::array();
    std::size_t nextArticle = 1;
    for (std::size_t s = 0; s < issue.sections.size(); ++s) {
        const SectionCapture& section = issue.sections[s];
        Json items = Json::array();
        for (std::size_t k = 0; k < section.items.size(); ++k) {
            const ItemCapture& item = section.items[k];
            Json j = Json{{"caption", utf8(item.caption)}, {"detail", utf8(item.detail)}, {"member", utf8(item.member)}};
            if (item.article && !item.article->error.empty()) {
                j["error"] = item.article->error;
            } else if (item.article) {
                const Article& a = articles[nextArticle++];
                j["text"] = "text/" + a.name + ".txt";
                j["html"] = a.name + ".html";
                j["pages"] = pagesJson(a);
            }
            items.push_back(j);
        }
        sections.push_back(Json{{"title", utf8(section.title)},
                                {"heading", utf8(section.heading)},
                                {"hidden", section.title.empty()},
                                {"items", items}});
    }
    root["sections"] = sections;
    root["music"] = music;
    root["pictures"] = pictures.list;
    root["members"] = members;
    if (!options.epubFile.empty() && options.epub) root["epub"] = options.epubFile;
    if (options.reader) root["read"] = "read.html";
    root["warnings"] = summary.warnings;
    write("issue.json", asBytes(root.dump(2) + "\n"));

    // index.html
    Markup titlePicture;
    if (!pictures.titlePicture.empty()) {
        titlePicture = fill(kTitlePicture, {{"src", pictures.titlePicture}, {"alt", "Strona tytułowa numeru " + zeroPadded(issue.issueNumber, 3)}});
    }
    std::vector<Markup> sectionMarkup;
    for (std::size_t s = 0; s < issue.sections.size(); ++s) {
        const SectionCapture& section = issue.sections[s];
        const bool hidden = section.title.empty();
        std::vector<Markup> items;
        for (std::size_t k = 0; k < section.items.size(); ++k) {
            const ItemCapture& item = section.items[k];
            const std::string caption = utf8(item.caption);
            const Markup detail = item.detail.empty() ? Markup() : fill(kItemDetail, {{"detail", utf8(item.detail)}});
            if (!itemNames[s][k].empty()) {
                items.push_back(fill(kItemLink, {{"href", itemNames[s][k] + ".html"}, {"caption", caption}, {"detail", detail}}));
            } else if (item.article) {
                items.push_back(fill(kItemError, {{"caption", caption}, {"detail", detail}, {"error", item.article->error}}));
            } else {
                items.push_back(fill(kItemPlain, {{"caption", caption}, {"detail", detail}}));
            }
        }
        sectionMarkup.push_back(fill(kMenuSection, {{"class", hidden ? "menu offbar" : "menu"},
                                                    {"title", hidden ? "(poza paskiem menu)" : utf8(section.title)},
                                                    {"heading", section.heading.empty() ? Markup() : fill(kMenuHeading, {{"heading", utf8(section.heading)}})},
                                                    {"items", joined(items)}}));
    }
    Markup pictureMarkup;
    if (!pictures.shown.empty()) {
        std::vector<Markup> items;
        for (const PictureFile& p : pictures.shown) items.push_back(fill(kPictureItem, {{"href", p.file}, {"alt", p.alt}}));
        pictureMarkup = fill(kPictures, {{"items", joined(items)}});
    }
    std::vector<NavLink> nav{{intro.name + ".html", "Wstęp", ""}};
    if (options.reader) nav.push_back({"read.html", "Czytaj w przeglądarce", ""});
    if (!options.epubFile.empty() && options.epub) nav.push_back({options.epubFile, "EPUB", ""});
    if (music.is_object()) {
        nav.push_back({"music.mod", "music.mod", ""});
        if (music.contains("wav")) nav.push_back({"music.wav", "music.wav", ""});
    }
    nav.push_back({"issue.json", "issue.json", ""});
    const Markup main = fill(kIndexMain, {{"title", title},
                                          {"titlePicture", titlePicture},
                                          {"intro", intro.name + ".html"},
                                          {"introTitle", summary.title.empty() ? std::string() : ": " + summary.title},
                                          {"sections", joined(sectionMarkup)},
                                          {"pictures", pictureMarkup}});
    writePage(write, "index.html", page(title, "Pliki numeru", nav, main));
    return summary;
}

namespace {

constexpr std::string_view kShelfMain = R"(<h1>kalmir</h1>
<table>
<caption>Numery na półce</caption>
<thead>
<tr><th scope="col">Numer</th><th scope="col">Tytuł</th><th scope="col">Strona tytułowa</th><th scope="col">Źródło</th><th scope="col">Artykuły</th></tr>
</thead>
<tbody>
{{raw:rows}}</tbody>
</table>
)";
constexpr std::string_view kShelfRow = R"(<tr><td><a href="{{attr:href}}">{{number}}</a></td><td>{{title}}</td><td>{{raw:thumb}}</td><td>{{raw:sources}}</td><td>{{articles}}</td></tr>
)";
constexpr std::string_view kShelfThumb = R"(<img class="thumb" src="{{attr:src}}" width="160" height="120" alt="{{attr:alt}}">)";
constexpr std::string_view kShelfSource = R"({{name}})";
constexpr std::string_view kShelfBreak = R"(<br>)";
constexpr std::string_view kShelfCopies = R"(<span class="detail">({{copies}} kopie, ta sama suma SHA-256)</span>)";
constexpr std::string_view kShelfChecksum = R"(<span class="detail" title="{{attr:sha256}}">SHA-256 {{short}}…</span>)";
// The checksum's first digits on the shelf tell two issues of one number apart.
constexpr std::size_t kShortChecksum = 12;

constexpr std::string_view kSearchHead = R"(<script src="search-index.js"></script>
)";

constexpr std::string_view kSearchMain = R"page(<h1>Szukaj w tekstach</h1>
<form id="form" role="search">
<label for="query">Szukane słowa</label>
<input id="query" name="q" type="search" size="40" autofocus>
<button>Szukaj</button>
</form>
<p class="detail">Litery bez polskich znaków wystarczą (zolw znajdzie żółw); słowo w cudzysłowie ("żółw") szuka dokładnie tego słowa.</p>
<p id="status" role="status"></p>
<ol id="results"></ol>
<script>
(function () {
  const docs = (window.kalmirSearchIndex || { documents: [] }).documents;
  // Each character's form worked out once: a text has few distinct characters.
  const memo = (f) => { const seen = new Map(); return (c) => { let r = seen.get(c); if (r === undefined) { r = f(c); seen.set(c, r); } return r; }; };
  // Unicode NFD, combining marks dropped, ł and Ł as l and L, then lower case.
  const foldChar = memo((c) => c.normalize('NFD').replace(/\p{M}/gu, '').replace(/ł/g, 'l').replace(/Ł/g, 'L').toLowerCase());
  const exactChar = memo((c) => c.toLocaleLowerCase('pl'));
  // A line through one of the two, with the index of each result character's source character.
  function mapped(line, f) {
    let text = '';
    const from = [];
    let i = 0;
    for (const c of line) {
      const out = f(c);
      for (let k = 0; k < out.length; ++k) from.push(i);
      text += out;
      i += c.length;
    }
    from.push(i);
    return { text, from };
  }
  const wordChar = /[\p{L}\p{N}]/u;
  function terms(query) {
    const list = [];
    const re = /"([^"]*)"|(\S+)/g;
    let m;
    while ((m = re.exec(query)) !== null) {
      if (m[1] !== undefined) { if (m[1].trim()) list.push({ exact: true, text: mapped(m[1].trim(), exactChar).text }); }
      else list.push({ exact: false, text: mapped(m[2], foldChar).text });
    }
    return list;
  }
  const prepared = docs.map((d) => d.text.split('\n').map((line) => ({ line, folded: mapped(line, foldChar), exact: mapped(line, exactChar) })));
  // The first hit of a term in a line, as [start, end) in the line's own characters.
  function hit(l, term) {
    const m = term.exact ? l.exact : l.folded;
    let at = m.text.indexOf(term.text);
    while (at >= 0) {
      const end = at + term.text.length;
      const whole = !term.exact || ((at === 0 || !wordChar.test(m.text[at - 1])) && (end >= m.text.length || !wordChar.test(m.text[end])));
      if (whole) return [m.from[at], m.from[end]];
      at = m.text.indexOf(term.text, at + 1);
    }
    return null;
  }
  const query = document.getElementById('query');
  const results = document.getElementById('results');
  const status = document.getElementById('status');
  function search() {
    const list = terms(query.value);
    results.textContent = '';
    if (list.length === 0) { status.textContent = ''; return; }
    let found = 0;
    docs.forEach((d, i) => {
      const hits = list.map((t) => { for (let n = 0; n < prepared[i].length; ++n) { const h = hit(prepared[i][n], t); if (h) return { n, h }; } return null; });
      if (hits.some((h) => h === null)) return;
      ++found;
      const li = document.createElement('li');
      const a = document.createElement('a');
      a.href = d.href;
      a.textContent = 'kalmir ' + String(d.issue).padStart(3, '0') + ': ' + d.caption;
      li.appendChild(a);
      const first = hits[0];
      const line = prepared[i][first.n].line;
      const p = document.createElement('p');
      p.className = 'hit';
      const where = document.createElement('span');
      where.className = 'detail';
      where.textContent = 'wiersz ' + (first.n + 1) + ': ';
      const mark = document.createElement('mark');
      mark.textContent = line.substring(first.h[0], first.h[1]);
      p.append(where, line.substring(0, first.h[0]).trimStart(), mark, line.substring(first.h[1]).trimEnd());
      li.appendChild(p);
      results.appendChild(li);
    });
    status.textContent = 'Znaleziono: ' + found;
  }
  document.getElementById('form').addEventListener('submit', (e) => { e.preventDefault(); search(); });
  query.addEventListener('input', search);
  const q = new URLSearchParams(location.search).get('q');
  if (q) { query.value = q; search(); }
})();
</script>
)page";

}  // namespace

void writeShelf(const std::vector<ShelfEntry>& issues, const SiteWriter& write) {
    write("style.css", asBytes(kStyle));
    std::vector<Markup> rows;
    Json docs = Json::array();
    for (const ShelfEntry& e : issues) {
        const std::string number = zeroPadded(e.summary.issueNumber, 3);
        std::vector<Markup> sources;
        for (const std::string& s : e.sources) {
            if (!sources.empty()) sources.push_back(fill(kShelfBreak, {}));
            sources.push_back(fill(kShelfSource, {{"name", s}}));
        }
        if (e.sources.size() > 1) {
            sources.push_back(fill(kShelfBreak, {}));
            sources.push_back(fill(kShelfCopies, {{"copies", std::to_string(e.sources.size())}}));
        }
        sources.push_back(fill(kShelfBreak, {}));
        sources.push_back(fill(kShelfChecksum, {{"sha256", e.summary.sha256}, {"short", e.summary.sha256.substr(0, kShortChecksum)}}));
        const Markup thumb = e.summary.titlePicture.empty()
                                 ? Markup()
                                 : fill(kShelfThumb, {{"src", e.folder + "/" + e.summary.titlePicture}, {"alt", "Strona tytułowa numeru " + number}});
        rows.push_back(fill(kShelfRow, {{"href", e.folder + "/index.html"},
                                        {"number", number},
                                        {"title", e.summary.title},
                                        {"thumb", thumb},
                                        {"sources", joined(sources)},
                                        {"articles", std::to_string(e.summary.articleCount)}}));
        for (const SearchDocument& d : e.summary.documents) {
            docs.push_back(Json{{"issue", e.summary.issueNumber},
                                {"caption", d.caption},
                                {"href", e.folder + "/" + d.href},
                                {"text", d.text}});
        }
    }
    const std::vector<NavLink> nav{{"index.html", "Numery", ""}, {"search.html", "Szukaj w tekstach", ""}};
    writePage(write, "index.html", page("kalmir: numery", "Półka", nav, fill(kShelfMain, {{"rows", joined(rows)}})));

    Json index = Json{{"schema", kSearchIndexSchema}, {"documents", docs}};
    const std::string json = index.dump();
    write("search-index.json", asBytes(json + "\n"));
    // The same index as a script, so that search.html works opened from the disk (browsers
    // refuse fetch() on file:// pages).
    write("search-index.js", asBytes("window.kalmirSearchIndex = " + json + ";\n"));
    writePage(write, "search.html", page("kalmir: szukaj", "Półka", nav, fill(kSearchMain, {}), fill(kSearchHead, {})));
}

}  // namespace kalmir::exporter
