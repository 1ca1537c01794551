// The export's HTML writer: text and attribute slots are escaped, each its own way, raw slots
// take only markup the writer made; and a hostile caption through the whole export comes out
// escaped in the text and in the attributes of its pages, its control byte as its glyph.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/app/issue_fixture.h"
#include "tests/app/reader_run.h"
#include "tests/runtime/file_bytes.h"
#include "tests/tools/command_output.h"
#include "tools/export/export.h"
#include "tools/export/html.h"
#include "tools/export/names.h"
#include "tools/sha256.h"

namespace kalmir {
namespace {

namespace fs = std::filesystem;
using namespace exporter;
using namespace testing_support;

TEST(HtmlWriter, TextSlotsEscapeMarkupAndAmpersandsButKeepQuotes) {
    EXPECT_EQ(fill("<p>{{t}}</p>", {{"t", std::string("a<b>&c \"d\" 'e'")}}).str(),
              "<p>a&lt;b&gt;&amp;c \"d\" 'e'</p>");
}

TEST(HtmlWriter, AttributeSlotsEscapeBothQuotesToo) {
    EXPECT_EQ(fill(R"(<img alt="{{attr:t}}">)", {{"t", std::string("\"><script>x</script>&'")}}).str(),
              R"(<img alt="&quot;&gt;&lt;script&gt;x&lt;/script&gt;&amp;&#39;">)");
    EXPECT_EQ(escapeHtmlAttribute("plain ąę"), "plain ąę");
}

TEST(HtmlWriter, RawSlotsTakeOnlyTheWritersMarkup) {
    const Markup inner = fill("<b>{{t}}</b>", {{"t", std::string("<")}});
    EXPECT_EQ(fill("<p>{{raw:m}}</p>", {{"m", inner}}).str(), "<p><b>&lt;</b></p>");
    const Markup twice[] = {inner, inner};
    EXPECT_EQ(joined(twice).str(), "<b>&lt;</b><b>&lt;</b>");
    // Mistakes in a template or its slots are the writer's, and stop it.
    EXPECT_THROW(fill("<p>{{raw:m}}</p>", {{"m", std::string("<b>")}}), std::logic_error);
    EXPECT_THROW(fill("<p>{{m}}</p>", {{"m", inner}}), std::logic_error);
    EXPECT_THROW(fill("<p>{{m}}</p>", {}), std::logic_error);
    EXPECT_THROW(fill("<p></p>", {{"m", std::string("x")}}), std::logic_error);
    EXPECT_THROW(fill("<p>{{m</p>", {{"m", std::string("x")}}), std::logic_error);
}

TEST(HtmlWriter, NameClaimsNumberTheSecondAndLaterClaims) {
    NameClaims names;
    names.taken.insert("index");
    EXPECT_EQ(names.claim("index"), "index-2");
    EXPECT_EQ(names.claim("a"), "a");
    EXPECT_EQ(names.claim("a"), "a-2");
    EXPECT_EQ(names.claim("a"), "a-3");
}

TEST(HtmlWriter, AHostileCaptionIsEscapedInTheTextAndTheAttributesOfItsPages) {
    fixture::Issue issue = fixture::defaultIssue();
    auto menu = fixture::defaultMenu();
    menu[0].items[0].caption = "Z\x88y \"<b>'&\x03";   // Zły "<b>'& and a byte the reader draws as ♥
    issue.set("MENU.SPP", fixture::menuFile(7, menu));
    const fs::path dir = freshDirectory("export-html");
    issue.writeTo(dir / "issue");
    ExportOptions options;
    options.issues = {dir / "issue"};
    options.output = dir / "site";
    options.epubFile = dir / "h.epub";
    std::vector<std::string> messages;
    ASSERT_EQ(runExport(options, messages), 0);
    const std::string index = readText(dir / "site" / "index.html");
    EXPECT_NE(index.find(">Zły \"&lt;b&gt;'&amp;♥</a>"), std::string::npos) << index;
    const std::string article = readText(dir / "site" / "a17.html");
    EXPECT_NE(article.find("<title>Zły \"&lt;b&gt;'&amp;♥ - kalmir 007</title>"), std::string::npos);
    EXPECT_NE(article.find("alt=\"Strona 1 z 1: Zły &quot;&lt;b&gt;&#39;&amp;♥\""), std::string::npos) << article;
    // The neighbour's link names it in its text.
    EXPECT_NE(readText(dir / "site" / "a40.html").find("rel=\"prev\">« Zły \"&lt;b&gt;'&amp;♥</a>"), std::string::npos);
    // The EPUB's XHTML is well-formed XML with the caption in it.
    if (haveEpubcheck()) {
        const std::string check = epubcheck(dir / "h.epub");
        EXPECT_NE(check.find("No errors or warnings detected"), std::string::npos) << check;
    }
    fs::remove_all(dir);
}

// ---- the checksums ---------------------------------------------------------------------------

std::string sha256sumOf(const std::vector<std::uint8_t>& bytes, const fs::path& dir) {
    writeBytes(dir / "bytes", bytes);
    return sha256sum(dir / "bytes");
}

TEST(Sha256, KnownDigestsAndEveryPaddingCaseAgreeWithSha256sum) {
    const auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    EXPECT_EQ(tools::sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(tools::sha256Hex(bytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(tools::sha256Hex(bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    const fs::path dir = freshDirectory("sha256");
    // Lengths around the one- and two-block tails.
    for (std::size_t n : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 70'000u}) {
        std::vector<std::uint8_t> data(n);
        for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
        const std::string want = sha256sumOf(data, dir);
        EXPECT_EQ(tools::sha256Hex(data), want) << n << " bytes";
        // The same taken in uneven pieces.
        tools::Sha256 sum;
        for (std::size_t at = 0, step = 1; at < n; at += step, step = step * 3 % 97 + 1) {
            tools::sha256Update(sum, std::span<const std::uint8_t>(data).subspan(at, std::min(step, n - at)));
        }
        EXPECT_EQ(tools::sha256Finish(sum), want) << n << " bytes in pieces";
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kalmir
