#include "tools/export/epub.h"

#include <memory>
#include <stdexcept>

#include "magazine/article.h"
#include "storage/zip_writer.h"
#include "tools/export/html.h"
#include "tools/export/site.h"

namespace kalmir::exporter {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kMimetype = "application/epub+zip";

constexpr std::string_view kContainer = R"(<?xml version="1.0" encoding="utf-8"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
<rootfiles>
<rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>
</rootfiles>
</container>
)";

constexpr std::string_view kPackage = R"(<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id" xml:lang="pl">
<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
<dc:identifier id="id">{{identifier}}</dc:identifier>
<dc:title>{{title}}</dc:title>
<dc:language>pl</dc:language>
<meta property="dcterms:modified">{{modified}}</meta>
</metadata>
<manifest>
<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
<item id="style" href="style.css" media-type="text/css"/>
{{raw:items}}</manifest>
<spine>
{{raw:spine}}</spine>
</package>
)";
constexpr std::string_view kItem = R"(<item id="{{attr:id}}" href="{{attr:href}}" media-type="{{attr:type}}"/>
)";
constexpr std::string_view kCoverItem = R"(<item id="{{attr:id}}" href="{{attr:href}}" media-type="image/png" properties="cover-image"/>
)";
constexpr std::string_view kSpineItem = R"(<itemref idref="{{attr:id}}"/>
)";

constexpr std::string_view kDocument = R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE html>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops" lang="pl" xml:lang="pl">
<head>
<meta charset="utf-8"/>
<title>{{title}}</title>
<link rel="stylesheet" type="text/css" href="style.css"/>
{{raw:style}}</head>
<body>
{{raw:body}}</body>
</html>
)";

constexpr std::string_view kCoverBody = R"(<section epub:type="cover">
<img src="{{attr:src}}" alt="{{attr:alt}}"/>
</section>
)";

constexpr std::string_view kChapterBody = R"(<section epub:type="chapter" aria-labelledby="title">
<h1 id="title">{{caption}}</h1>
{{raw:pages}}</section>
)";
constexpr std::string_view kChapterPage = R"(<section class="page" aria-label="{{attr:label}}">
<div class="text">
{{raw:lines}}</div>
<p><img src="{{attr:src}}" alt="{{attr:label}}"/></p>
</section>
)";

constexpr std::string_view kNavBody = R"(<nav epub:type="toc" id="toc">
<h1>{{title}}</h1>
<ol>
{{raw:items}}</ol>
</nav>
)";
constexpr std::string_view kNavItem = R"(<li><a href="{{attr:href}}">{{text}}</a></li>
)";
constexpr std::string_view kNavSection = R"(<li><span>{{title}}</span>
<ol>
{{raw:items}}</ol>
</li>
)";

// The same look as the site's pages; each chapter brings its colours (articleStyle).
constexpr std::string_view kStyle = R"(.text { font-family: monospace; padding: 0.4em; }
.l { white-space: pre-wrap; min-height: 1em; }
.f1 { font-style: italic; }
.f2 { font-weight: bold; }
img { max-width: 100%; }
)";

using Entry = ZipEntry;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
Bytes bytesOf(const Markup& m) { return bytesOf(m.str()); }

const Bytes& picture(const EpubBook& book, const std::string& name) {
    const auto it = book.pictures->find(name);
    if (it == book.pictures->end()) throw std::runtime_error("EPUB: the picture " + name + " was not made");
    return it->second;
}

}  // namespace

Bytes issueEpub(const EpubBook& book) {
    std::vector<Entry> entries;
    entries.push_back({"mimetype", bytesOf(kMimetype)});
    entries.push_back({"META-INF/container.xml", bytesOf(kContainer)});
    entries.push_back({"OEBPS/style.css", bytesOf(kStyle)});
    std::vector<Markup> items, spine;
    if (!book.cover.empty()) {
        entries.push_back({"OEBPS/cover.png", picture(book, book.cover)});
        items.push_back(fill(kCoverItem, {{"id", "cover-image"}, {"href", "cover.png"}}));
        const Markup body = fill(kCoverBody, {{"src", "cover.png"}, {"alt", "Strona tytułowa: " + book.title}});
        entries.push_back({"OEBPS/cover.xhtml", bytesOf(fill(kDocument, {{"title", book.title}, {"style", Markup()}, {"body", body}}))});
        items.push_back(fill(kItem, {{"id", "cover"}, {"href", "cover.xhtml"}, {"type", "application/xhtml+xml"}}));
        spine.push_back(fill(kSpineItem, {{"id", "cover"}}));
    }
    std::size_t pictureNumber = 0;
    for (const EpubChapter& c : book.chapters) {
        std::vector<Markup> pages;
        const std::string count = std::to_string(c.pages.size());
        for (std::size_t k = 0; k < c.pages.size(); ++k) {
            const std::string label = "Strona " + std::to_string(k + 1) + " z " + count + ": " + c.caption;
            entries.push_back({"OEBPS/" + c.pages[k], picture(book, c.pages[k])});
            items.push_back(fill(kItem, {{"id", "p" + std::to_string(++pictureNumber)}, {"href", c.pages[k]}, {"type", "image/png"}}));
            pages.push_back(fill(kChapterPage, {{"label", label},
                                                {"lines", articleLinesMarkup(*c.article, k * kPageLines, kPageLines)},
                                                {"src", c.pages[k]}}));
        }
        const Markup body = fill(kChapterBody, {{"caption", c.caption}, {"pages", joined(pages)}});
        entries.push_back({"OEBPS/" + c.name + ".xhtml", bytesOf(fill(kDocument, {{"title", c.caption}, {"style", articleStyle(*c.article)}, {"body", body}}))});
        items.push_back(fill(kItem, {{"id", "c-" + c.name}, {"href", c.name + ".xhtml"}, {"type", "application/xhtml+xml"}}));
        spine.push_back(fill(kSpineItem, {{"id", "c-" + c.name}}));
    }
    // The contents: the introduction, then the menu's sections with their articles.
    std::map<std::string, const EpubChapter*> byName;
    for (const EpubChapter& c : book.chapters) byName[c.name] = &c;
    std::vector<Markup> toc;
    if (!book.chapters.empty()) {
        toc.push_back(fill(kNavItem, {{"href", book.chapters.front().name + ".xhtml"}, {"text", book.chapters.front().caption}}));
    }
    for (const EpubSection& s : book.sections) {
        std::vector<Markup> links;
        for (const std::string& name : s.chapters) {
            const EpubChapter* c = byName.at(name);
            links.push_back(fill(kNavItem, {{"href", name + ".xhtml"}, {"text", c->caption}}));
        }
        toc.push_back(fill(kNavSection, {{"title", s.title.empty() ? "(poza paskiem menu)" : s.title}, {"items", joined(links)}}));
    }
    const Markup nav = fill(kNavBody, {{"title", "Spis treści"}, {"items", joined(toc)}});
    entries.push_back({"OEBPS/nav.xhtml", bytesOf(fill(kDocument, {{"title", book.title}, {"style", Markup()}, {"body", nav}}))});
    entries.push_back({"OEBPS/content.opf", bytesOf(fill(kPackage, {{"identifier", book.identifier},
                                                                  {"title", book.title},
                                                                  {"modified", book.modified},
                                                                  {"items", joined(items)},
                                                                  {"spine", joined(spine)}}))});
    return zipFile(entries);
}

}  // namespace kalmir::exporter
