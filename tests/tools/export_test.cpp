// spptool export: the site of an issue checked against the reader itself. Every page picture
// is compared pixel for pixel with the screen of a headless reader run that opens the item
// from its pop-up and pages there with Page Down; the texts against the lines the reader
// loaded; issue.json against the menu the reader loaded; the HTML and the index against both.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>

#include "magazine/article.h"
#include "magazine/menu.h"
#include "platform/display_rgb.h"
#include "runtime/codepage.h"
#include "runtime/host_files.h"
#include "tests/app/reader_run.h"
#include "tests/runtime/file_bytes.h"
#include "tests/tools/command_output.h"
#include "tools/export/export.h"
#include "tools/export/site.h"
#include "tools/png.h"
#include "tests/runtime/demo_issue.h"

namespace kalmir {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Json = nlohmann::json;

const fs::path kDemo = fs::path(KALMIR_BINARY_DIR) / "issue";
// Shared by the export and by the reader runs it is compared with, so anything drawn from the
// clock is the same on both sides.
constexpr headless::DateTime kClock{2001, 2, 3, 4, 5, 6};

// Text ended by a line feed gives no empty last line. An unended tail is reported as a failure and
// left out of the result; empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    EXPECT_TRUE(line.empty()) << "the text does not end with a line end";
    return lines;
}

// Maps the path of each regular file below dir to its bytes, so two snapshots are equal only when
// no file was added, removed or changed. Empty folders are not recorded.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = readText(e.path());
    }
    return files;
}

int runExport(const std::vector<fs::path>& issues, const fs::path& out, std::vector<std::string>* messages = nullptr) {
    exporter::ExportOptions options;
    options.issues = issues;
    options.output = out;
    options.clock = kClock;
    std::vector<std::string> m;
    const int status = exporter::runExport(options, m);
    if (messages) *messages = m;
    return status;
}

// The reader's lines as the export writes them: control pairs out, each byte as the character
// its glyph shows, UTF-8.
std::string plainLine(const std::string& line) {
    std::string plain;
    for (std::size_t k = 0; k < line.size(); ++k) {
        if (static_cast<std::uint8_t>(line[k]) == 254) {
            ++k;
            continue;
        }
        appendUtf8(plain, cp852GlyphToUnicode(static_cast<std::uint8_t>(line[k])));
    }
    return plain;
}



// The text of the <div class="l"> lines of an HTML page, tags taken out, entities decoded.
std::vector<std::string> htmlLines(const std::string& page) {
    std::vector<std::string> lines;
    const std::string open = "<div class=\"l\">";
    for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
        at += open.size();
        const std::size_t end = page.find("</div>", at);
        std::string text;
        bool inTag = false;
        for (std::size_t i = at; i < end; ++i) {
            if (page[i] == '<') inTag = true;
            else if (page[i] == '>') inTag = false;
            else if (!inTag) text += page[i];
        }
        // The ampersand entity comes last: decoded first, an escaped ampersand followed by "lt;"
        // would turn into a less-than sign. Searching on after the inserted character keeps a
        // fresh ampersand from being decoded twice.
        for (const auto& [entity, c] : std::vector<std::pair<std::string, std::string>>{
                 {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
            for (std::size_t p = text.find(entity); p != std::string::npos; p = text.find(entity, p + c.size())) {
                text.replace(p, entity.size(), c);
            }
        }
        lines.push_back(text);
    }
    return lines;
}

// Top row of a pop-up 16 * items + 64 rows high, centred on 480 rows and moved 3 down: 8 items
// give (480 - 192 + 6) / 2 = 147.
int popupTop(int items) { return (480 - (16 * items + 64) + 6) / 2; }

const std::string kStart = "wait 200\nmove 600 60\nwait 2\n";

// Page 1 needs no key; page 3 sends key 51 down and up twice. The pointer first goes back to 600,
// 60, the place where kStart puts it.
std::string pagingScript(int page) {
    std::string s = "move 600 60\nwait 5\n";
    for (int k = 1; k < page; ++k) s += "key down 51\nwait 1\nkey up 51\nwait 5\n";
    return s + "wait 5\n";
}

// Clicks the entry in the menu, then the item in the pop-up that opens. item counts from 1, so
// item - 1 pitches are added to the first item's row. The count is capped at kPopupMaxItems
// because the top of the pop-up follows from the items it shows, not from the whole list.
std::string openItemScript(const MenuEntry& entry, int item) {
    const int x = entry.x + 10;
    const int row = popupTop(std::min<int>(entry.captions->count(), kPopupMaxItems)) + kPopupFirstItemRow +
                    kPopupItemPitch * (item - 1) + 4;
    return kStart + "move " + std::to_string(x) + " 125\nwait 2\nclick " + std::to_string(x) + " 125\nwait 10\nmove 300 " +
           std::to_string(row) + "\nwait 5\nclick 300 " + std::to_string(row) + "\nwait 10\n";
}

// The number of pixels of the PNG whose colour differs from the reader's screen now.
int differingPixels(const fs::path& png) {
    const tools::IndexedImage image = tools::readIndexedPng(png);
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 480u);
    // Reads the state left by the last reader run, so runReader must come first. Colours are
    // compared through the palette of each side, because equal colours may have different indices.
    const exporter::Screen screen = exporter::shownScreenWithoutPointer();
    const auto rgb = platform::dacToRgb(screen.dac);
    int differ = 0;
    for (std::size_t i = 0; i < screen.pixels.size() && i < image.pixels.size(); ++i) {
        const tools::Rgb8& c = image.palette[image.pixels[i]];
        const std::uint32_t want = rgb[screen.pixels[i]];
        if ((std::uint32_t{c[0]} << 16 | std::uint32_t{c[1]} << 8 | c[2]) != want) ++differ;
    }
    return differ;
}

// Runs the reader (in a copy of the issue: it writes its settings file) with the export's clock.
RunResult runReader(const fs::path& issue, const std::string& script) {
    const fs::path dir = freshDirectory("export-reader");
    for (const auto& e : fs::directory_iterator(issue)) fs::copy_file(e.path(), dir / e.path().filename());
    headless::Options options;
    options.startTime = kClock;
    options.stillClock = true;
    RunResult r = runIn(dir, script, options);
    // The copy can go at once: what the checks need stays in the reader's globals, such as
    // articleState and menuState, until the next run.
    fs::remove_all(dir);
    return r;
}

// Checks one article of the site against the reader: each page picture against the screen
// after paging there, the text file and the HTML lines against the lines it loaded.
void checkArticle(const fs::path& issue, const fs::path& site, const Json& article, const std::string& opening) {
    SCOPED_TRACE(article.dump());
    const auto pages = article.at("pages");
    ASSERT_FALSE(pages.empty());
    for (std::size_t p = 1; p <= pages.size(); ++p) {
        const RunResult r = runReader(issue, opening + pagingScript(static_cast<int>(p)));
        ASSERT_EQ(r.status, 0) << r.console;
        EXPECT_EQ(articleState.shownTopLine, std::max<int>(1, std::min<int>(17 * static_cast<int>(p - 1) + 1, articleState.lineCount - 16)));
        EXPECT_EQ(differingPixels(site / pages[p - 1].get<std::string>()), 0) << "page " << p;
        if (p == 1) {
            const ArticleState& a = articleState;
            EXPECT_EQ(pages.size(), static_cast<std::size_t>(std::max(1, a.lineCount / 17)));
            // The text's own lines, without the lines of one blank that fill the last page.
            const std::vector<std::string> text = splitLines(readText(site / article.at("text").get<std::string>()));
            ASSERT_EQ(text.size(), static_cast<std::size_t>(a.writtenLines));
            EXPECT_LT(a.lineCount - a.writtenLines, 17);
            for (int i = a.writtenLines + 1; i <= a.lineCount; ++i) EXPECT_EQ(a.articleLines[static_cast<std::size_t>(i)], " ");
            for (std::size_t i = 0; i < text.size(); ++i) EXPECT_EQ(text[i], plainLine(a.articleLines[i + 1])) << "line " << i + 1;
            EXPECT_EQ(htmlLines(readText(site / article.at("html").get<std::string>())), text);
        }
    }
}

// The whole site of one issue against the reader: JSON against the menu, every article,
// the index linking every item.
void checkSite(const fs::path& issue, const fs::path& site) {
    const Json j = Json::parse(readText(site / "issue.json"));
    EXPECT_EQ(j.at("schema"), exporter::kIssueJsonSchema);
    const RunResult started = runReader(issue, kStart);
    ASSERT_EQ(started.status, 0) << started.console;
    // A copy, because checkArticle runs the reader again and the global menuState then belongs to
    // that run. The pointers collected in entries point into this copy, so it must outlive them.
    const MenuState menu = menuState;
    EXPECT_EQ(j.at("issue"), menu.issueNumber);

    std::vector<std::pair<const MenuEntry*, int>> entries;
    for (int i = 1; i <= kMenuEntryCount; ++i) {
        const MenuEntry& e = menu.menuEntries[static_cast<std::size_t>(i)];
        // An entry with no title, heading or captions gets no section in the JSON; leaving it out
        // here keeps entries[s] in step with sections[s].
        if (!e.title.empty() || !e.heading.empty() || e.captions) entries.emplace_back(&e, i);
    }
    const Json& sections = j.at("sections");
    ASSERT_EQ(sections.size(), entries.size());
    const std::string index = readText(site / "index.html");
    // kStart alone is the opening: the reader shows the introduction without a click.
    checkArticle(issue, site, j.at("introduction"), kStart);
    EXPECT_NE(index.find("href=\"" + j.at("introduction").at("html").get<std::string>() + "\""), std::string::npos);
    for (std::size_t s = 0; s < entries.size(); ++s) {
        const MenuEntry& e = *entries[s].first;
        const Json& section = sections[s];
        EXPECT_EQ(section.at("title"), cp852ToUtf8(e.title));
        EXPECT_EQ(section.at("heading"), cp852ToUtf8(e.heading));
        EXPECT_EQ(section.at("hidden"), e.title.empty());
        const std::size_t count = e.captions ? e.captions->count() : 0;
        ASSERT_EQ(section.at("items").size(), count);
        for (std::uint16_t k = 1; k <= count; ++k) {
            const Json& item = section.at("items")[k - 1];
            // Captions, details and file names are parallel lists counted from 1, while the JSON
            // array counts from 0.
            EXPECT_EQ(item.at("caption"), cp852ToUtf8(e.captions->item(k)));
            EXPECT_EQ(item.at("detail"), cp852ToUtf8(e.details->item(k)));
            EXPECT_EQ(item.at("member"), cp852ToUtf8(e.fileNames->item(k)));
            // Items that failed or name no file have no page, so there is no link or article to
            // check.
            if (!item.contains("html")) continue;
            EXPECT_NE(index.find("href=\"" + item.at("html").get<std::string>() + "\""), std::string::npos);
            // A hidden entry has no title to click, so its items are checked in the JSON and the
            // index but not opened in the reader.
            if (!e.title.empty()) checkArticle(issue, site, item, openItemScript(e, k));
        }
    }
}

struct Export : ::testing::Test {
    fs::path issue = freshDirectory("export-issue");
    // The site folder does not exist yet, so tests can tell whether an export wrote anything.
    // TearDown removes the folder around it.
    fs::path out = freshDirectory("export-out") / "site";
    void TearDown() override {
        fs::remove_all(issue);
        fs::remove_all(out.parent_path());
    }
};

fixture::Issue fixtureIssue() {
    fixture::Issue issue = fixture::defaultIssue();
    auto menu = fixture::defaultMenu();
    menu[0].items.push_back({"Brak", "nie ma pliku", "NOFILE.SPP"});
    menu[0].items.push_back({"Uciety", "konczy sie za wczesnie", "CUT.SPP"});
    menu[0].items.push_back({"Kolory", "pary sterujace", "CTL.SPP"});
    issue.set("MENU.SPP", fixture::menuFile(7, menu));
    issue.set("CTL.SPP", fixture::articleFile({"a\xFE\x21" "b\xFE\x12" "c", "<&>", "koniec\xFE", "\x01\x03\x0A\x1E\x1F\x7F"}));
    // Last in the archive, with a block that claims more bytes than the archive has left.
    fixture::Bytes cut = fixture::articleFile({"x"});
    cut[81] = 0x88;
    cut[82] = 0x13;
    issue.set("CUT.SPP", cut);
    return issue;
}

TEST_F(Export, EveryPageTextAndItemMatchesTheReaderAndFailingArticlesOnlyWarn) {
    fixtureIssue().writeTo(issue);
    const auto before = snapshot(issue);
    std::vector<std::string> messages;
    ASSERT_EQ(runExport({issue}, out, &messages), 0);
    EXPECT_EQ(snapshot(issue), before) << "the source issue changed";

    const Json j = Json::parse(readText(out / "issue.json"));
    EXPECT_EQ(j.at("issue"), 7);
    const Json& items = j.at("sections")[0].at("items");
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[3].at("error"), "Nieznany format pliku: BAD.SPP");
    EXPECT_FALSE(items[3].contains("pages"));
    EXPECT_FALSE(items[4].contains("error"));   // no file name: the item does nothing
    EXPECT_FALSE(items[4].contains("pages"));
    EXPECT_EQ(items[5].at("error"), "Brak pliku. (KALMIR#1.SPP:NOFILE.SPP)");
    EXPECT_EQ(items[6].at("error"), "Błąd odczytu z dysku. (KALMIR#1.SPP:CUT.SPP)");
    EXPECT_EQ(j.at("sections")[1].at("items").size(), 0u);
    EXPECT_TRUE(j.at("music").is_null());
    int warnings = 0;
    for (const std::string& m : messages) {
        if (m.find("warning: BAD.SPP: Nieznany format pliku") != std::string::npos) ++warnings;
        if (m.find("warning: NOFILE.SPP: Brak pliku.") != std::string::npos) ++warnings;
        if (m.find("warning: CUT.SPP: Błąd odczytu z dysku.") != std::string::npos) ++warnings;
    }
    EXPECT_EQ(warnings, 3) << ::testing::PrintToString(messages);

    // Control pairs (one last on a line, without its parameter) are dropped, nothing else; the
    // four lines are all, without the 13 lines of one blank of the reader's last page; bytes
    // below 32 are the characters their glyphs show, never control bytes.
    const std::string ctlText = readText(out / items[7].at("text").get<std::string>());
    const auto ctl = splitLines(ctlText);
    ASSERT_EQ(ctl.size(), 4u);
    EXPECT_EQ(ctl[0], "abc");
    EXPECT_EQ(ctl[1], "<&>");
    EXPECT_EQ(ctl[2], "koniec");
    EXPECT_EQ(ctl[3], "☺♥◙▲▼⌂");
    EXPECT_EQ(std::count_if(ctlText.begin(), ctlText.end(), [](char c) { return static_cast<unsigned char>(c) < 32 && c != '\n'; }), 0);
    const std::string html = readText(out / items[7].at("html").get<std::string>());
    EXPECT_NE(html.find("<span class=\"f0 c7\">a</span><span class=\"f2 c1\">b</span><span class=\"f1 c2\">c</span>"),
              std::string::npos);

    checkSite(issue, out);
}

TEST_F(Export, ShelfTellsIssuesApartAndExportsCopiesOnce) {
    fixtureIssue().writeTo(issue);
    // Another issue, number 8, and a copy of the first under another name.
    fixture::Issue eighth = fixtureIssue();
    eighth.set("MENU.SPP", fixture::menuFile(8, fixture::defaultMenu()));
    eighth.set("INTRO.SPP", fixture::articleFile({"   ", "  Numer \xA2smy  ", "dalej"}));
    const fs::path other = out.parent_path() / "osmy";
    const fs::path copy = out.parent_path() / "kopia";
    eighth.writeTo(other);
    fixtureIssue().writeTo(copy);
    ASSERT_EQ(runExport({issue, other, copy}, out), 0);
    EXPECT_TRUE(fs::exists(out / "issue-007" / "a17.html"));
    EXPECT_TRUE(fs::exists(out / "issue-008" / "a17.html"));
    EXPECT_FALSE(fs::exists(out / "issue-007-2"));
    const std::string index = readText(out / "index.html");
    // One row an issue: number, the introduction's first line, the sources, the article count.
    const std::string thumb = "<img class=\"thumb\" src=\"issue-00N/pictures/kalpic.png\" width=\"160\" height=\"120\" "
                              "alt=\"Strona tytułowa numeru 00N\">";
    const auto row = [&](char n, const std::string& title, std::string sources, int articles) {
        const std::string sha = Json::parse(readText(out / (std::string("issue-00") + n) / "issue.json")).at("files").at("KALMIR#1.SPP").at("sha256");
        sources += "<br><span class=\"detail\" title=\"" + sha + "\">SHA-256 " + sha.substr(0, 12) + "…</span>";
        std::string t = thumb;
        for (std::size_t at = t.find('N'); at != std::string::npos; at = t.find('N')) t[at] = n;
        return std::string("<tr><td><a href=\"issue-00") + n + "/index.html\">00" + n + "</a></td><td>" + title + "</td><td>" + t +
               "</td><td>" + sources + "</td><td>" + std::to_string(articles) + "</td></tr>";
    };
    EXPECT_NE(index.find(row('7', "Witamy", issue.filename().string() + "<br>kopia<br><span class=\"detail\">(2 kopie, ta sama suma SHA-256)</span>", 4)),
              std::string::npos) << index;
    EXPECT_NE(index.find(row('8', "Numer ósmy", "osmy", 3)), std::string::npos) << index;
    EXPECT_EQ(index.find("<th></th>"), std::string::npos);
    EXPECT_EQ(Json::parse(readText(out / "issue-008" / "issue.json")).at("introduction").at("title"), "Numer ósmy");
    const Json search = Json::parse(readText(out / "search-index.json"));
    std::map<std::string, std::string> texts;
    for (const Json& d : search.at("documents")) texts[d.at("href").get<std::string>()] = d.at("text").get<std::string>();
    ASSERT_TRUE(texts.count("issue-007/a51.html"));
    EXPECT_TRUE(texts.at("issue-007/a51.html").ends_with("L51\n"));
    EXPECT_EQ(texts.at("issue-007/a17.html").find(" \n"), std::string::npos) << "padding in the search text";
    EXPECT_TRUE(texts.count("issue-008/a51.html"));
    EXPECT_EQ(texts.size(), 5u + 4u);   // each issue once: its introduction and 4 and 3 articles
    EXPECT_NE(readText(out / "search.html").find("search-index.js"), std::string::npos);
}

TEST_F(Export, TheSameIssueExportsByteForByteTheSameAndIssueJsonHoldsItsProvenance) {
    fixture::Issue wide = fixtureIssue();
    wide.set("A40.SPP", fixture::articleFile({std::string(80, 'x'), "b"}));
    wide.writeTo(issue);
    const fs::path again = out.parent_path() / "again";
    ASSERT_EQ(runExport({issue}, out), 0);
    ASSERT_EQ(runExport({issue}, again), 0);
    EXPECT_EQ(snapshot(out), snapshot(again));

    const Json j = Json::parse(readText(out / "issue.json"));
    EXPECT_EQ(j.at("schema"), 2);
    EXPECT_EQ(j.at("source"), (Json{{"name", issue.filename().string()}, {"kind", "folder"}, {"sha256", nullptr}}));
    EXPECT_EQ(j.at("files").at("KALMIR#1.SPP").at("sha256"), sha256sum(issue / "KALMIR#1.SPP"));
    EXPECT_EQ(j.at("files").at("KALMIR#1.SPP").at("size"), fs::file_size(issue / "KALMIR#1.SPP"));
    EXPECT_TRUE(j.at("files").at("KALMIR#1.MUS").is_null());
    // What spptool check says is among the warnings: the line longer than the window.
    const auto& warnings = j.at("warnings");
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const Json& w) {
        return w.get<std::string>().starts_with("A40.SPP: stored line 1 has 80 glyphs");
    })) << warnings.dump();
    // Every member: its raw bytes in members/, its place in the archive, its checksum.
    const std::string archive = readText(issue / "KALMIR#1.SPP");
    std::set<std::string> names;
    for (const Json& m : j.at("members")) {
        SCOPED_TRACE(m.dump());
        const fs::path file = out / m.at("file").get<std::string>();
        const std::string bytes = readText(file);
        EXPECT_EQ(m.at("file"), "members/" + m.at("name").get<std::string>());
        EXPECT_EQ(archive.substr(m.at("offset").get<std::size_t>(), m.at("stored").get<std::size_t>()), bytes);
        EXPECT_EQ(m.at("sha256"), sha256sum(file));
        names.insert(m.at("name").get<std::string>());
    }
    EXPECT_EQ(names.count("INTRO.SPP"), 1u);
    EXPECT_EQ(names.size(), j.at("members").size());
    // The articles: "Mag text file", packed with the fixture's method, unpacked the lines and CRs.
    for (const Json& m : j.at("members")) {
        if (m.at("name") != "A17.SPP") continue;
        EXPECT_EQ(m.at("kind"), "article");
        EXPECT_EQ(m.at("unpacked"), 9 * 3 + 8 * 4);   // "L1" .. "L17", each with its CR
    }

    // KALMIR#1.SPP named itself: the file is the source.
    const fs::path single = out.parent_path() / "single";
    ASSERT_EQ(runExport({issue / "KALMIR#1.SPP"}, single), 0);
    EXPECT_EQ(Json::parse(readText(single / "issue.json")).at("source"),
              (Json{{"name", "KALMIR#1.SPP"}, {"kind", "file"}, {"sha256", sha256sum(issue / "KALMIR#1.SPP")}}));
}

// WCAG 2 contrast of two "#rrggbb" colours, worked out here from the definition.
double contrastOf(const std::string& a, const std::string& b) {
    const auto luminance = [](const std::string& hex) {
        double l = 0;
        const double weights[] = {0.2126, 0.7152, 0.0722};
        for (int c = 0; c < 3; ++c) {
            const double v = std::stoi(hex.substr(1 + 2 * c, 2), nullptr, 16) / 255.0;
            l += weights[c] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return l;
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The value of `property` in the rule for `.name` of a page's <style>.
std::string cssValue(const std::string& page, const std::string& name, const std::string& property) {
    const std::string rule = "." + name + " { " + property + ": ";
    const std::size_t at = page.find(rule);
    return at == std::string::npos ? std::string() : page.substr(at + rule.size(), 7);
}

TEST_F(Export, ThePanelsColoursMeetWcagAaOnTheirBackground) {
    fixture::Issue f = fixtureIssue();
    f.set("A17.SPP", fixture::articleFile({"ciemny"}, {3, 3, 6}));      // near black on the black window
    f.set("A40.SPP", fixture::articleFile({"jasny"}, {63, 63, 0}));     // yellow: readable as it is
    f.writeTo(issue);
    ASSERT_EQ(runExport({issue}, out), 0);
    const std::string dark = readText(out / "a17.html"), bright = readText(out / "a40.html");
    const std::string background = cssValue(dark, "text", "background");
    ASSERT_EQ(background.size(), 7u) << dark;
    for (int m = 0; m < 16; ++m) {
        const std::string colour = cssValue(dark, "c" + std::to_string(m), "color");
        ASSERT_EQ(colour.size(), 7u);
        EXPECT_GE(contrastOf(colour, background), 4.5) << colour << " on " << background;
        EXPECT_LT(contrastOf(colour, background), 5.0) << colour << ": moved further than needed";
    }
    EXPECT_EQ(cssValue(bright, "c7", "color"), "#ffff00");
}

TEST_F(Export, NothingIsWrittenWhenAnIssueCannotBeOpenedOrDirIsTaken) {
    fixtureIssue().writeTo(issue);
    std::vector<std::string> messages;
    EXPECT_EQ(runExport({issue, issue / "missing"}, out, &messages), 1);
    EXPECT_FALSE(fs::exists(out));
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find("missing"), std::string::npos);

    // An issue the reader cannot start on: its own report.
    fixture::Issue broken = fixtureIssue();
    broken.remove("INTRO.SPP");
    const fs::path second = freshDirectory("export-broken");
    broken.writeTo(second);
    EXPECT_EQ(runExport({second}, out, &messages), 1);
    EXPECT_NE(messages.back().find("Brak pliku."), std::string::npos) << messages.back();
    EXPECT_FALSE(fs::exists(out));
    fs::remove_all(second);

    // Its report comes from the reader's exit state: the exit code and the file, or the line
    // of its fatal error, never the console's "Moment..." or "Done.".
    struct Report {
        const char* member;
        bool damaged;                      // else missing
        const char* report;
    };
    const Report reports[] = {
        {"INTRO.SPP", false, "Exit: Brak pliku. File name: KALMIR#1.SPP:INTRO.SPP"},
        {"LCD.SPP", false, "Exit: Brak pliku. File name: KALMIR#1.SPP:LCD.SPP"},
        {"LCD.SPP", true, "Exit: Zły format pliku. File name: KALMIR#1.SPP:LCD.SPP"},
        {"INTRO.SPP", true, "Błąd przy ładowaniu INTRO.SPP"},
    };
    for (const auto& [member, damaged, report] : reports) {
        fixture::Issue without = fixtureIssue();
        if (damaged)
            without.set(member, fixture::Bytes(64, 0x55));
        else
            without.remove(member);
        const fs::path folder = freshDirectory("export-without");
        without.writeTo(folder);
        EXPECT_EQ(runExport({folder}, out, &messages), 1);
        EXPECT_TRUE(messages.back().ends_with(report)) << member << ": " << messages.back();
        EXPECT_EQ(messages.back().find("Moment"), std::string::npos) << messages.back();
        EXPECT_EQ(messages.back().find("Done."), std::string::npos) << messages.back();
        fs::remove_all(folder);
    }

    fs::create_directories(out);
    std::ofstream(out / "keep.txt") << "mine";
    EXPECT_EQ(runExport({issue}, out, &messages), 1);
    EXPECT_EQ(readText(out / "keep.txt"), "mine");
    EXPECT_FALSE(fs::exists(out / "issue.json"));
}

TEST_F(Export, ReaderOptionPutsTheWebReaderBesideTheSiteWithThisIssue) {
    fixtureIssue().writeTo(issue);
    const fs::path web = out.parent_path() / "web";
    fs::create_directories(web / "issue");
    std::ofstream(web / "index.html") << "<html>reader</html>";
    std::ofstream(web / "kalmir.wasm") << "wasm";
    std::ofstream(web / "issue" / "KALMIR#1.SPP") << "the demo, not this issue";
    exporter::ExportOptions options;
    options.issues = {issue};
    options.output = out;
    options.reader = web;
    std::vector<std::string> messages;
    ASSERT_EQ(exporter::runExport(options, messages), 0);
    EXPECT_EQ(readText(out / "reader" / "index.html"), "<html>reader</html>");
    EXPECT_EQ(readText(out / "reader" / "kalmir.wasm"), "wasm");
    EXPECT_EQ(readText(out / "reader" / "issue" / "KALMIR#1.SPP"), readText(issue / "KALMIR#1.SPP"));
    const Json manifest = Json::parse(readText(out / "reader" / "issue" / "manifest.json"));
    EXPECT_EQ(manifest.at("files"), Json::array({"KALMIR#1.SPP"}));
    EXPECT_NE(readText(out / "read.html").find("reader/index.html"), std::string::npos);
    EXPECT_EQ(Json::parse(readText(out / "issue.json")).at("read"), "read.html");

    // A folder that is no web build is refused before anything is written.
    const fs::path other = out.parent_path() / "other";
    // The issue folder holds no web reader. A new output path is used because out was filled by
    // the export above.
    options.reader = issue;
    options.output = other;
    EXPECT_EQ(exporter::runExport(options, messages), 1);
    EXPECT_FALSE(fs::exists(other));
}

TEST(ExportDemo, TheDemoIssueSiteMatchesTheReader) {
    KALMIR_NEED_DEMO_ISSUE(fs::exists(kDemo / "KALMIR#1.SPP"), kDemo);
    const fs::path out = freshDirectory("export-demo") / "site";
    const auto before = snapshot(kDemo);
    ASSERT_EQ(runExport({kDemo}, out), 0);
    EXPECT_EQ(snapshot(kDemo), before) << "the source issue changed";
    checkSite(kDemo, out);
    const fs::path again = out.parent_path() / "again";
    ASSERT_EQ(runExport({kDemo}, again), 0);
    EXPECT_EQ(snapshot(again), snapshot(out)) << "two exports of the demo issue differ";

    // The module: its own bytes, and one pass rendered as spptool mod render does.
    const Json j = Json::parse(readText(out / "issue.json"));
    EXPECT_EQ(readText(out / "music.mod"), readText(kDemo / "KALMIR#1.MUS"));
    const std::string wav = readText(out / "music.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ((wav.size() - 44) / 11025, j.at("music").at("seconds").get<std::size_t>());
    EXPECT_EQ(j.at("music").at("samples").size(), 31u);
    EXPECT_TRUE(fs::exists(out / "pictures" / "kalpic.png"));

    // The logo: the main screen's pixels where start-up draws it.
    const tools::IndexedImage logo = tools::readIndexedPng(out / "pictures" / "logo.png");
    const tools::IndexedImage intro = tools::readIndexedPng(out / "pages" / "intro-1.png");
    ASSERT_GT(logo.width, 0u);
    int differ = 0;
    for (std::uint32_t y = 0; y < logo.height; ++y) {
        for (std::uint32_t x = 0; x < logo.width; ++x) {
            if (logo.palette[logo.pixels[y * logo.width + x]] != intro.palette[intro.pixels[(y + 3) * 640 + x + 120]]) ++differ;
        }
    }
    EXPECT_EQ(differ, 0);
    fs::remove_all(out.parent_path());
}

TEST(ExportDemo, TheDemoIssueAsAnEpubPassesEpubcheck) {
    if (!fs::exists(kDemo / "KALMIR#1.SPP")) GTEST_SKIP() << "no demo issue in " << kDemo << " (scripts/build-issue builds it)";
    const fs::path root = freshDirectory("export-epub");
    exporter::ExportOptions options;
    options.issues = {kDemo};
    options.clock = kClock;
    options.epubFile = root / "demo.epub";
    std::vector<std::string> messages;
    ASSERT_EQ(exporter::runExport(options, messages), 0) << ::testing::PrintToString(messages);
    options.epubFile = root / "again.epub";
    options.output = root / "site";
    ASSERT_EQ(exporter::runExport(options, messages), 0);
    const std::string epub = readText(root / "demo.epub");
    EXPECT_EQ(readText(root / "again.epub"), epub) << "two exports of one issue differ";

    // The container: "mimetype" first, stored, without extra fields, holding the media type.
    ASSERT_GT(epub.size(), 58u);
    EXPECT_EQ(epub.substr(0, 4), std::string("PK\x03\x04", 4));
    EXPECT_EQ(epub.substr(8, 2), std::string("\0\0", 2));    // stored
    EXPECT_EQ(epub.substr(28, 2), std::string("\0\0", 2));   // no extra field
    EXPECT_EQ(epub.substr(30, 28), "mimetypeapplication/epub+zip");

    // The chapters hold the site's lines; the contents list them in menu order.
    const Json j = Json::parse(readText(root / "site" / "issue.json"));
    const auto entry = [&](const std::string& name) { return commandOutput("unzip -p '" + (root / "demo.epub").string() + "' '" + name + "'"); };
    const std::string nav = entry("OEBPS/nav.xhtml");
    std::size_t last = nav.find("intro.xhtml");
    EXPECT_NE(last, std::string::npos);
    for (const Json& section : j.at("sections")) {
        for (const Json& item : section.at("items")) {
            if (!item.contains("html")) continue;
            const std::string name = item.at("html").get<std::string>().substr(0, item.at("html").get<std::string>().size() - 5);
            const std::size_t at = nav.find("href=\"" + name + ".xhtml\"");
            EXPECT_NE(at, std::string::npos) << name;
            EXPECT_GT(at, last) << name << " out of menu order";
            last = at;
            EXPECT_EQ(htmlLines(entry("OEBPS/" + name + ".xhtml")), splitLines(readText(root / "site" / item.at("text").get<std::string>())))
                << name;
        }
    }
    EXPECT_NE(entry("OEBPS/content.opf").find("properties=\"cover-image\""), std::string::npos);
    EXPECT_NE(entry("OEBPS/intro.xhtml").find("lang=\"pl\""), std::string::npos);

    if (!haveEpubcheck()) {
        std::printf("[  NOTICE  ] epubcheck not installed (scripts/install-deps installs it): the EPUB not validated\n");
        GTEST_SKIP() << "epubcheck not installed";
    }
    const std::string check = epubcheck(root / "demo.epub");
    EXPECT_NE(check.find("No errors or warnings detected"), std::string::npos) << check;
    EXPECT_NE(check.find("status=0"), std::string::npos) << check;
    fs::remove_all(root);
}

TEST_F(Export, EpubWithoutAFileNamePutsEachIssuesEpubInItsSite) {
    fixtureIssue().writeTo(issue);
    fixture::Issue eighth = fixtureIssue();
    eighth.set("MENU.SPP", fixture::menuFile(8, fixture::defaultMenu()));
    const fs::path other = out.parent_path() / "osmy";
    eighth.writeTo(other);
    exporter::ExportOptions options;
    options.issues = {issue, other};
    options.output = out;
    options.epubInSites = true;
    std::vector<std::string> messages;
    ASSERT_EQ(exporter::runExport(options, messages), 0);
    for (const char* n : {"007", "008"}) {
        const fs::path site = out / (std::string("issue-") + n);
        const std::string epub = readText(site / (std::string("kalmir-") + n + ".epub"));
        EXPECT_EQ(epub.substr(30, 28), "mimetypeapplication/epub+zip") << n;
        EXPECT_EQ(Json::parse(readText(site / "issue.json")).at("epub"), std::string("kalmir-") + n + ".epub");
        EXPECT_NE(readText(site / "index.html").find(std::string("href=\"kalmir-") + n + ".epub\""), std::string::npos);
    }
    // --epub FILE takes one issue only.
    options.epubInSites = false;
    options.epubFile = out.parent_path() / "x.epub";
    options.output = out.parent_path() / "other-site";
    EXPECT_EQ(exporter::runExport(options, messages), 1);
    EXPECT_FALSE(fs::exists(out.parent_path() / "x.epub"));
}

TEST(ExportDemo, TheDemoIssueZippedExportsAsItsFolder) {
    KALMIR_NEED_DEMO_ISSUE(fs::exists(kDemo / "KALMIR#1.SPP"), kDemo);
    if (std::system("command -v zip >/dev/null 2>&1") != 0) {
        std::printf("[  NOTICE  ] zip not installed: the zipped issue not exported\n");
        GTEST_SKIP() << "zip not installed";
    }
    const fs::path root = freshDirectory("export-zip");
    const fs::path archive = root / "issue.zip";
    const std::string pack = "cd '" + kDemo.string() + "' && zip -q -X '" + archive.string() +
                             "' KALMIR#1.SPP KALMIR#1.MUS >/dev/null 2>&1";
    ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
    const std::string archiveBefore = readText(archive);

    ASSERT_EQ(runExport({kDemo}, root / "folder"), 0);
    ASSERT_EQ(runExport({archive}, root / "zipped"), 0);
    EXPECT_EQ(readText(archive), archiveBefore) << "the archive changed";

    const auto folder = snapshot(root / "folder");
    const auto zipped = snapshot(root / "zipped");
    Json zippedJson = Json::parse(zipped.at("issue.json")), folderJson = Json::parse(folder.at("issue.json"));
    EXPECT_EQ(zippedJson.at("source"),
              (Json{{"name", "issue.zip"}, {"kind", "archive"}, {"folder", ""}, {"sha256", sha256sum(archive)}}));
    zippedJson.erase("source");
    folderJson.erase("source");
    EXPECT_EQ(zippedJson, folderJson);
    std::vector<std::string> folderNames, zippedNames;
    for (const auto& [name, bytes] : folder) folderNames.push_back(name);
    for (const auto& [name, bytes] : zipped) zippedNames.push_back(name);
    EXPECT_EQ(zippedNames, folderNames);
    int pages = 0;
    for (const auto& [name, bytes] : folder) {
        if (!name.starts_with("pages/") || !name.ends_with(".png")) continue;
        ++pages;
        const auto other = zipped.find(name);
        EXPECT_TRUE(other != zipped.end() && other->second == bytes) << name << " differs";
    }
    EXPECT_GT(pages, 0);
    fs::remove_all(root);
}

// A collection (one zip holding two issue folders and a copy of one of them) exports as a shelf
// of the two issues, the copy named beside its issue; one of them named by its folder inside
// the zip exports alone.
TEST(ExportDemo, ACollectionExportsAsAShelfAndItsFolderAsOneIssue) {
    KALMIR_NEED_DEMO_ISSUE(fs::exists(kDemo / "KALMIR#1.SPP"), kDemo);
    if (std::system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "zip not installed";
    const fs::path root = freshDirectory("export-collection");
    fs::create_directories(root / "c");
    fs::copy(kDemo, root / "c" / "nr1");
    fs::copy(kDemo, root / "c" / "nr2");
    fs::copy(kDemo, root / "c" / "nr3");
    // nr2 another issue: its module has a byte more past its samples, which the reader ignores.
    std::ofstream(root / "c" / "nr2" / "KALMIR#1.MUS", std::ios::app | std::ios::binary) << '2';
    const fs::path collection = root / "collection.zip";
    const std::string pack = "cd '" + (root / "c").string() + "' && zip -q -r -X '" + collection.string() +
                             "' nr1/KALMIR#1.SPP nr1/KALMIR#1.MUS nr2/KALMIR#1.SPP nr2/KALMIR#1.MUS nr3/KALMIR#1.SPP "
                             "nr3/KALMIR#1.MUS >/dev/null 2>&1";
    ASSERT_EQ(std::system(pack.c_str()), 0) << pack;

    ASSERT_EQ(runExport({collection}, root / "shelf"), 0);
    const std::string index = readText(root / "shelf" / "index.html");
    EXPECT_NE(index.find("/index.html\""), std::string::npos) << index;
    int issues = 0;
    for (const auto& e : fs::directory_iterator(root / "shelf")) issues += fs::exists(e.path() / "issue.json") ? 1 : 0;
    EXPECT_EQ(issues, 2);
    EXPECT_NE(index.find("collection.zip/nr1<br>collection.zip/nr3<br><span class=\"detail\">(2 kopie"), std::string::npos) << index;

    ASSERT_EQ(runExport({collection / "nr2"}, root / "one"), 0);
    EXPECT_TRUE(fs::exists(root / "one" / "issue.json"));
    const Json source = Json::parse(readText(root / "one" / "issue.json")).at("source");
    EXPECT_EQ(source, (Json{{"name", "collection.zip"}, {"kind", "archive"}, {"folder", "nr2"}, {"sha256", sha256sum(collection)}}));
    fs::remove_all(root);
}

}  // namespace
}  // namespace kalmir
