#include "tools/export/site.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>

#include "magazine/article.h"
#include "magazine/article_window.h"
#include "music/mod_loader.h"
#include "music/sound_output.h"
#include "platform/display_rgb.h"
#include "runtime/codepage.h"
#include "runtime/text.h"
#include "runtime/version.h"
#include "runtime/wav.h"
#include "storage/spp_header.h"
#include "tools/kinds/image_codecs.h"
#include "tools/kinds/kinds.h"
#include "tools/mod_render.h"
#include "tools/png.h"

namespace kalmir::exporter {
namespace {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kTitlePictureMember = "KALPIC.SPP";

std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string utf8(std::string_view cp852Text) { return cp852ToUtf8(cp852Text); }

std::string hexColour(std::uint8_t r6, std::uint8_t g6, std::uint8_t b6) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", platform::dacComponentTo8(r6), platform::dacComponentTo8(g6),
                  platform::dacComponentTo8(b6));
    return text;
}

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

const char* kStyle = R"(body { font-family: sans-serif; margin: 1em 2em; background: #f4f1ea; color: #222; }
a { color: #1a4f8a; }
nav { margin-bottom: 1em; }
nav a { margin-right: 1.5em; }
.hidden { opacity: 0.7; }
.detail { color: #666; }
.error { color: #a00; }
.page { display: flex; flex-wrap: wrap; gap: 1em; align-items: flex-start; margin-bottom: 1.5em; }
.text { font-family: monospace; font-size: 15px; line-height: 16px; padding: 6px; width: 616px; }
.l { white-space: pre; min-height: 16px; }
.f1 { font-style: italic; }
.f2 { font-weight: bold; }
.shot { image-rendering: pixelated; border: 1px solid #888; }
.thumb { image-rendering: pixelated; }
ul.items li { margin: 0.2em 0; }
)";

// One page of lines: the drawing state starts as the window starts it (font slot 0, article
// colour 7) and carries across the lines of the page.
std::string pageHtml(const std::vector<std::string>& lines, std::size_t first, std::size_t count) {
    std::string out;
    unsigned font = 0, colour = kArticleStartColour - kArticleFirstColour;
    auto open = [&] { return "<span class=\"f" + std::to_string(font) + " c" + std::to_string(colour) + "\">"; };
    for (std::size_t i = first; i < first + count && i < lines.size(); ++i) {
        const std::string& line = lines[i];
        out += "<div class=\"l\">";
        bool inSpan = false;  // a span is opened at the first glyph drawn in the current state
        for (std::size_t k = 0; k < line.size(); ++k) {
            const auto b = static_cast<std::uint8_t>(line[k]);
            if (b == kArticleControl) {
                if (k + 1 >= line.size()) break;
                const auto p = static_cast<std::uint8_t>(line[++k]);
                font = p >> 4;
                colour = p & 15u;
                if (inSpan) out += "</span>";
                inSpan = false;
                continue;
            }
            if (!inSpan) out += open();
            inSpan = true;
            out += html(utf8(std::string_view(&line[k], 1)));
        }
        out += inSpan ? "</span></div>\n" : "</div>\n";
    }
    return out;
}

struct Article {
    std::string name;        // page name
    std::string caption;     // UTF-8
    std::string detail;      // UTF-8
    const ArticleCapture* capture = nullptr;
};

std::string articleStyle(const ArticleCapture& a) {
    std::string style = "<style>\n";
    for (std::size_t m = 0; m < kArticleColourCount; ++m) {
        style += ".c" + std::to_string(m) + " { color: " +
                 hexColour(a.colours[m * 3], a.colours[m * 3 + 1], a.colours[m * 3 + 2]) + "; }\n";
    }
    style += ".text { background: " + hexColour(a.background[0], a.background[1], a.background[2]) + "; }\n";
    return style + "</style>\n";
}

std::string head(const std::string& title, const std::string& extra = {}) {
    return "<!DOCTYPE html>\n<html lang=\"pl\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + html(title) +
           "</title>\n<link rel=\"stylesheet\" href=\"style.css\">\n" + extra + "</head>\n<body>\n";
}

struct Names {
    std::set<std::string> taken{"index", "issue", "read", "search", "style", "music"};
    std::string claim(std::string name) {
        std::string candidate = name;
        for (int n = 2; taken.count(candidate); ++n) candidate = name + "-" + std::to_string(n);
        taken.insert(candidate);
        return candidate;
    }
};

Json pagesJson(const Article& a) {
    Json pages = Json::array();
    for (std::size_t k = 1; k <= a.capture->pageCount; ++k) pages.push_back("pages/" + a.name + "-" + std::to_string(k) + ".png");
    return pages;
}

void writeArticle(const Article& a, const Article* previous, const Article* next, std::uint16_t issueNumber,
                  const SiteWriter& write) {
    const ArticleCapture& c = *a.capture;
    write("text/" + a.name + ".txt", asBytes(articleText(c.lines)));
    const std::string pageCount = std::to_string(c.pageCount);
    std::string out = head(a.caption + " - kalmir " + zeroPadded(issueNumber, 3), articleStyle(c));
    out += "<nav><a href=\"index.html\">Spis treści</a>";
    if (previous) out += "<a href=\"" + previous->name + ".html\" rel=\"prev\">&laquo; " + html(previous->caption) + "</a>";
    if (next) out += "<a href=\"" + next->name + ".html\" rel=\"next\">" + html(next->caption) + " &raquo;</a>";
    out += "</nav>\n<h1>" + html(a.caption) + "</h1>\n<p class=\"detail\">" + html(a.detail) +
           (a.detail.empty() ? "" : " &middot; ") + "stron: " + pageCount + " &middot; <a href=\"text/" + a.name +
           ".txt\">tekst</a></p>\n<main class=\"article\">\n";
    for (std::size_t k = 0; k < c.pageCount; ++k) {
        const std::string number = std::to_string(k + 1);
        out += "<section class=\"page\" id=\"page-" + number + "\">\n<div class=\"text\">\n" +
               pageHtml(c.lines, k * kPageLines, kPageLines) + "</div>\n<img class=\"shot\" src=\"pages/" + a.name + "-" +
               number + ".png\" width=\"640\" height=\"480\" loading=\"lazy\" alt=\"strona " + number + " z " + pageCount +
               "\">\n</section>\n";
    }
    out += "</main>\n</body>\n</html>\n";
    write(a.name + ".html", asBytes(out));
}

struct PictureFiles {
    Json list = Json::array();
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
    Names names;
    names.taken.insert("logo");  // the logo cut from the screen
    for (const MemberBytes& m : issue.members) {
        const std::string base = names.claim(pageName(m.name));
        const std::optional<tools::ResourceKind> kind = tools::kindOfTag(m.bytes);
        if (!kind || !tools::kindCodec(*kind).show) continue;
        const tools::KindCodec& codec = tools::kindCodec(*kind);
        Json entry = Json::object();
        entry["member"] = utf8(m.name);
        entry["kind"] = std::string(codec.name);
        Json files = Json::array();
        try {
            std::optional<Palette> palette;
            if (*kind == tools::ResourceKind::Sprites) {
                const std::string upper = upperName(m.name);
                const auto dot = upper.rfind('.');
                const std::string partner = dot == std::string::npos ? upper + "P" : upper.substr(0, dot) + "P" + upper.substr(dot);
                if (auto it = palettes.find(partner); it != palettes.end()) palette = it->second;
            }
            const auto shown = codec.show(m.bytes, palette);
            if (!shown) continue;
            for (const tools::ShownImage& image : *shown) {
                const std::string file = std::string(codec.shownFolder) + "/" + base + image.suffix;
                write(file, tools::encodeIndexedPng(image.image));
                files.push_back(file);
                if (*kind == tools::ResourceKind::Picture && upperName(m.name) == kTitlePictureMember) result.titlePicture = file;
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

void writeReader(const IssueCapture& issue, const SiteOptions& options, const SiteWriter& write) {
    for (const ReaderFile& f : *options.reader) write("reader/" + f.name, f.bytes);
    write("reader/issue/KALMIR#1.SPP", issue.archive);
    std::string manifest = R"({"files": ["KALMIR#1.SPP")";
    if (issue.hasModule) {
        write("reader/issue/KALMIR#1.MUS", issue.module);
        manifest += R"(, "KALMIR#1.MUS")";
    }
    manifest += "]}\n";
    write("reader/issue/manifest.json", asBytes(manifest));
    // Served over HTTP it goes on to the reader at once; opened from the disk (where the browser
    // would load neither the program nor the issue) it says how to serve the folder.
    const std::string page = head("kalmir") +
                             "<p id=\"reader\"><a href=\"reader/index.html\">Czytaj ten numer w przeglądarce</a> "
                             "(strona musi być podana przez serwer HTTP).</p>\n"
                             "<script>\n"
                             "if (location.protocol === 'file:') {\n"
                             "  document.getElementById('reader').textContent = 'Czytnik działa tylko podany przez serwer "
                             "HTTP, nie otwarty z dysku. W folderze tej strony uruchom: python3 -m http.server 8000, a "
                             "potem otwórz http://127.0.0.1:8000/read.html';\n"
                             "} else {\n"
                             "  location.replace('reader/index.html');\n"
                             "}\n"
                             "</script>\n"
                             "<noscript><p><a href=\"reader/index.html\">reader/index.html</a></p></noscript>\n"
                             "</body>\n</html>\n";
    write("read.html", asBytes(page));
}

}  // namespace

std::vector<std::uint8_t> screenPng(const Screen& screen) { return tools::encodeIndexedPng(screenImage(screen)); }

std::string articleText(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += articleLineText(line) + "\n";
    return out;
}

std::string articleHtmlLines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t first = 0; first < lines.size(); first += kPageLines) out += pageHtml(lines, first, kPageLines);
    return out;
}

IssueSummary writeIssueSite(const IssueCapture& issue, const SiteOptions& options, const SiteWriter& write) {
    IssueSummary summary;
    summary.issueNumber = issue.issueNumber;
    summary.warnings = issue.warnings;
    const std::string number = zeroPadded(issue.issueNumber, 3);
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
        summary.documents.push_back(
            SearchDocument{articles[i].caption, articles[i].name + ".html", articleText(articles[i].capture->lines)});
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
    }
    summary.titlePicture = pictures.titlePicture;
    const Json music = writeMusic(issue, summary.warnings, write);
    if (options.reader) writeReader(issue, options, write);

    // issue.json
    Json root = Json::object();
    root["schema"] = kIssueJsonSchema;
    root["generator"] = "kalmir spptool export " + std::string(kVersion);
    root["issue"] = issue.issueNumber;
    const Article& intro = articles.front();
    root["introduction"] = Json{{"member", utf8(issue.introduction.member)},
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
    if (options.reader) root["read"] = "read.html";
    root["warnings"] = summary.warnings;
    write("issue.json", asBytes(root.dump(2) + "\n"));

    // index.html
    std::string out = head("kalmir " + number);
    out += "<h1>kalmir " + html(number) + "</h1>\n";
    if (!pictures.titlePicture.empty()) {
        out += "<p><img class=\"thumb\" src=\"" + pictures.titlePicture + "\" width=\"640\" height=\"480\" alt=\"strona tytułowa\"></p>\n";
    }
    out += "<nav><a href=\"" + intro.name + ".html\">Wstęp</a>";
    if (options.reader) out += "<a href=\"read.html\">Czytaj w przeglądarce</a>";
    if (music.is_object()) {
        out += "<a href=\"music.mod\">music.mod</a>";
        if (music.contains("wav")) out += "<a href=\"music.wav\">music.wav</a>";
    }
    out += "<a href=\"issue.json\">issue.json</a></nav>\n";
    for (std::size_t s = 0; s < issue.sections.size(); ++s) {
        const SectionCapture& section = issue.sections[s];
        const bool hidden = section.title.empty();
        out += std::string("<section class=\"menu") + (hidden ? " hidden" : "") + "\">\n<h2>" +
               html(hidden ? "(poza paskiem menu)" : utf8(section.title)) + "</h2>\n";
        if (!section.heading.empty()) out += "<h3>" + html(utf8(section.heading)) + "</h3>\n";
        out += "<ul class=\"items\">\n";
        for (std::size_t k = 0; k < section.items.size(); ++k) {
            const ItemCapture& item = section.items[k];
            const std::string caption = html(utf8(item.caption));
            const std::string detail = item.detail.empty() ? "" : " <span class=\"detail\">" + html(utf8(item.detail)) + "</span>";
            if (!itemNames[s][k].empty()) {
                out += "<li><a href=\"" + itemNames[s][k] + ".html\">" + caption + "</a>" + detail + "</li>\n";
            } else if (item.article) {
                out += "<li>" + caption + detail + " <span class=\"error\">" + html(item.article->error) + "</span></li>\n";
            } else {
                out += "<li>" + caption + detail + "</li>\n";
            }
        }
        out += "</ul>\n</section>\n";
    }
    if (!pictures.list.empty()) {
        out += "<h2>Grafika i czcionki</h2>\n<p>\n";
        for (const Json& p : pictures.list) {
            for (const Json& f : p["files"]) {
                const std::string file = f.get<std::string>();
                out += "<a href=\"" + file + "\"><img class=\"thumb\" src=\"" + file + "\" alt=\"" +
                       html(p["member"].get<std::string>()) + "\" style=\"max-width: 160px; max-height: 120px\"></a>\n";
            }
        }
        out += "</p>\n";
    }
    out += "</body>\n</html>\n";
    write("index.html", asBytes(out));
    return summary;
}

void writeShelf(const std::vector<ShelfEntry>& issues, const SiteWriter& write) {
    write("style.css", asBytes(kStyle));
    std::string out = head("kalmir: numery");
    out += "<h1>kalmir</h1>\n<nav><a href=\"search.html\">Szukaj w tekstach</a></nav>\n<table>\n"
           "<tr><th>Numer</th><th></th><th>Artykuły</th></tr>\n";
    Json docs = Json::array();
    for (const ShelfEntry& e : issues) {
        const std::string number = zeroPadded(e.summary.issueNumber, 3);
        out += "<tr><td><a href=\"" + e.folder + "/index.html\">" + html(number) + "</a></td><td>";
        if (!e.summary.titlePicture.empty()) {
            out += "<a href=\"" + e.folder + "/index.html\"><img class=\"thumb\" src=\"" + e.folder + "/" +
                   e.summary.titlePicture + "\" width=\"160\" height=\"120\" alt=\"kalmir " + html(number) + "\"></a>";
        }
        out += "</td><td>" + std::to_string(e.summary.articleCount) + "</td></tr>\n";
        for (const SearchDocument& d : e.summary.documents) {
            docs.push_back(Json{{"issue", e.summary.issueNumber},
                                {"caption", d.caption},
                                {"href", e.folder + "/" + d.href},
                                {"text", d.text}});
        }
    }
    out += "</table>\n</body>\n</html>\n";
    write("index.html", asBytes(out));

    Json index = Json{{"schema", kSearchIndexSchema}, {"documents", docs}};
    const std::string json = index.dump();
    write("search-index.json", asBytes(json + "\n"));
    // The same index as a script, so that search.html works opened from the disk (browsers
    // refuse fetch() on file:// pages).
    write("search-index.js", asBytes("window.kalmirSearchIndex = " + json + ";\n"));
    static const char* kSearchPage = R"(<!DOCTYPE html>
<html lang="pl">
<head>
<meta charset="utf-8">
<title>kalmir: szukaj</title>
<link rel="stylesheet" href="style.css">
<script src="search-index.js"></script>
</head>
<body>
<nav><a href="index.html">Numery</a></nav>
<h1>Szukaj w tekstach</h1>
<form id="form"><input id="query" type="search" size="40" autofocus> <button>Szukaj</button></form>
<p id="status"></p>
<ol id="results"></ol>
<script>
(function () {
  const docs = (window.kalmirSearchIndex || { documents: [] }).documents;
  const fold = (s) => s.normalize('NFC').toLocaleLowerCase('pl');
  const folded = docs.map((d) => fold(d.text));
  const query = document.getElementById('query');
  const results = document.getElementById('results');
  const status = document.getElementById('status');
  function search() {
    const words = fold(query.value).split(/\s+/).filter((w) => w.length > 0);
    results.textContent = '';
    if (words.length === 0) { status.textContent = ''; return; }
    let found = 0;
    docs.forEach((d, i) => {
      if (!words.every((w) => folded[i].includes(w))) return;
      ++found;
      const at = folded[i].indexOf(words[0]);
      const li = document.createElement('li');
      const a = document.createElement('a');
      a.href = d.href;
      a.textContent = 'kalmir ' + String(d.issue).padStart(3, '0') + ': ' + d.caption;
      li.appendChild(a);
      const snippet = document.createElement('div');
      snippet.className = 'detail';
      snippet.textContent = d.text.substring(Math.max(0, at - 40), at + 80).replace(/\s+/g, ' ');
      li.appendChild(snippet);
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
</body>
</html>
)";
    write("search.html", asBytes(kSearchPage));
}

}  // namespace kalmir::exporter
