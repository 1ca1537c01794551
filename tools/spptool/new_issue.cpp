#include "tools/spptool/new_issue.h"

#include <cstdio>

#include "runtime/host_files.h"
#include "tools/issue_error.h"
#include "tools/spptool/commands.h"
#include "tools/tool_files.h"

namespace kalmir::tools {

const std::vector<std::string> kStarterFonts = {
    "/usr/share/consolefonts/Uni2-VGA16.psf.gz", "/usr/share/consolefonts/lat2-10.psf.gz",
    "/usr/share/consolefonts/lat2-sun16.psf.gz", "/usr/share/consolefonts/Uni2-TerminusBold16.psf.gz"};

namespace {

constexpr std::string_view kManifest = R"(# A new issue of kalmir (spptool new). Build it with spptool build issue.toml -o out, or
# watch it with spptool preview issue.toml while you edit; docs/AUTHORING.md says what each
# part means.
issue = 1
music = "music.mod"

# The resources the reader loads at start-up, in its order.
[[resource]]
member = "KALPIC.SPP"
kind = "picture"
source = "art/title.png"

[[resource]]
member = "MODERNFO.SPP"
kind = "font"
source = "/usr/share/consolefonts/Uni2-VGA16.psf.gz"

[[resource]]
member = "TEXTURE.SPP"
kind = "sprites"
sources = ["art/texture.png"]

[[resource]]
member = "TEXTUREP.SPP"
kind = "palette"
source = "art/texture.png"

[[resource]]
member = "UTIL.SPP"
kind = "sprites"
sources = ["art/icon-first.png", "art/icon-previous.png", "art/icon-last.png", "art/icon-next.png"]

[[resource]]
member = "UTILP.SPP"
kind = "palette"
source = "art/icon-first.png"

[[resource]]
member = "KALMIR.SPP"
kind = "sprites"
sources = ["art/logo-0.png", "art/logo-1.png", "art/logo-2.png", "art/logo-3.png", "art/logo-4.png",
           "art/logo-5.png", "art/digit-0.png", "art/digit-1.png", "art/digit-2.png", "art/digit-3.png",
           "art/digit-4.png", "art/digit-5.png", "art/digit-6.png", "art/digit-7.png", "art/digit-8.png",
           "art/digit-9.png"]

[[resource]]
member = "KALMIRP.SPP"
kind = "palette"
source = "art/logo-0.png"

[[resource]]
member = "LCD.SPP"
kind = "font"
source = "/usr/share/consolefonts/lat2-10.psf.gz"
encoding = "iso-8859-2"

[[resource]]
member = "ANTIQUE.SPP"
kind = "font"
source = "/usr/share/consolefonts/lat2-sun16.psf.gz"

[[resource]]
member = "HUGE.SPP"
kind = "font"
source = "/usr/share/consolefonts/Uni2-TerminusBold16.psf.gz"
bold = true

[[resource]]
member = "ITALICS.SPP"
kind = "font"
source = "/usr/share/consolefonts/Uni2-VGA16.psf.gz"
slant = true

[[resource]]
member = "INTRO.SPP"
kind = "article"
source = "articles/intro.txt"

# The menu bar: one section with one article.
[[section]]
title = "START"
heading = "Pierwszy dział"

[[section.item]]
caption = "Dzień dobry"
detail = "2 strony"
member = "HELLO.SPP"
article = "articles/hello.txt"
)";

constexpr std::string_view kIntroduction = R"(@colour 1 63 52 20
@colour 2 24 54 63
@colour 7 50 50 54
{f:2 c:1}Mój pierwszy numer
{f:0 c:7}To jest wstęp: czytnik pokazuje go na starcie i pod przyciskiem INFO.
Zmień ten tekst i zapisz plik - spptool preview pokaże zmianę od razu.
)";

constexpr std::string_view kArticle = R"(@colour 1 63 52 20
@colour 2 24 54 63
@colour 7 50 50 54
{c:1}Dzień dobry!
{c:7}Kolor: {c:2}{{c:2}{c:7}. Krój: {f:1}{{f:1}{f:0}. Oba naraz: {f:2 c:1}{{f:2 c:1}{f:0 c:7}.
Nawias: {{{{. Znak strony kodowej 852 podany numerem: {x:B2}.
Każda strona zaczyna się od kroju 0 i koloru 7. Dalej strona druga:
{page}
{c:2}Strona druga
{c:7}Klawisze PgUp i PgDn przewracają strony.
)";

std::vector<std::uint8_t> bytesOf(std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

}  // namespace

std::vector<GeneratedFile> starterIssueFiles() {
    std::vector<GeneratedFile> files = {
        {"issue.toml", bytesOf(kManifest)},
        {"articles/intro.txt", bytesOf(kIntroduction)},
        {"articles/hello.txt", bytesOf(kArticle)},
    };
    for (GeneratedFile& art : drawDemoArt()) files.push_back({"art/" + art.name, std::move(art.bytes)});
    files.push_back({"music.mod", composeDemoModule()});
    return files;
}

std::vector<std::string> makeStarterIssue(const std::filesystem::path& dir) {
    const std::vector<GeneratedFile> files = starterIssueFiles();
    const auto notEmpty = [&] {
        return IssueError(shownPath(dir) + ": is not empty (or not a folder); spptool new makes a new issue only in a new "
                                           "or empty folder");
    };
    host::StagedFolder staged;
    if (const host::HostError e = host::beginStagedFolder(dir, staged); e != host::HostError::None) {
        if (e == host::HostError::NotEmpty || e == host::HostError::Exists) throw notEmpty();
        throw IssueError(shownPath(dir) + ": cannot be made (" + host::errorText(e) + ")");
    }
    for (const GeneratedFile& f : files) {
        if (const host::HostError e = host::writeStagedFile(staged, f.name, f.bytes); e != host::HostError::None) {
            host::abandonStagedFolder(staged);
            throw IssueError(shownPath(dir / f.name) + ": cannot be written (" + host::errorText(e) + ")");
        }
    }
    if (const host::HostError e = host::commitStagedFolder(staged); e != host::HostError::None) {
        host::abandonStagedFolder(staged);
        if (e == host::HostError::NotEmpty || e == host::HostError::Exists) throw notEmpty();
        throw IssueError(shownPath(dir) + ": cannot be put in place (" + host::errorText(e) + ")");
    }
    std::vector<std::string> missing;
    std::error_code ec;
    for (const auto& font : kStarterFonts)
        if (!std::filesystem::is_regular_file(font, ec)) missing.push_back(font);
    return missing;
}

void addNewCommand(CLI::App& app) {
    auto dir = std::make_shared<std::string>();
    CLI::App* n = app.add_subcommand("new", "make a starter issue in a new or empty folder: manifest, two articles, art, music");
    n->add_option("dir", *dir, "the folder to make it in (new, or empty)")->required();
    n->callback([dir] {
        const std::vector<std::string> missing = makeStarterIssue(*dir);
        printLine("made " + *dir + ": issue.toml, articles/intro.txt, articles/hello.txt, art/ (20 pictures) and music.mod");
        for (const auto& font : missing) printLine(stderr, "spptool: warning: " + font + " is not installed; scripts/install-deps installs it");
        const std::string manifest = (std::filesystem::path(*dir) / "issue.toml").string();
        printLine("next:");
        printLine("  spptool preview " + manifest);
        printLine("  spptool build " + manifest + " -o " + (std::filesystem::path(*dir) / "out").string());
    });
}

}  // namespace kalmir::tools
