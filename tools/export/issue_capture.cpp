#include "tools/export/issue_capture.h"

#include <algorithm>
#include <new>
#include <set>
#include <system_error>

#include "app/entry.h"
#include "app/issue_location.h"
#include "app/startup.h"
#include "graphics/mouse.h"
#include "graphics/palette.h"
#include "magazine/article.h"
#include "magazine/article_window.h"
#include "magazine/clock.h"
#include "magazine/device_menu.h"
#include "magazine/menu.h"
#include "music/background_music.h"
#include "runtime/codepage.h"
#include "runtime/exit.h"
#include "runtime/host_files.h"
#include "storage/archive_directory.h"
#include "tools/export/names.h"

namespace kalmir::exporter {
namespace {

namespace headless = platform::headless;

// A script that never ends: its end would ask the reader to close.
constexpr const char* kNoInput = "wait 100000000\n";
// 2 to the power of 40 frames, so that the backend's frame limit does not cut off a long issue
// halfway.
constexpr std::uint64_t kNoFrameLimit = std::uint64_t{1} << 40;
// The largest issue file read whole (the archive's offsets are 32-bit).
constexpr std::uint64_t kMaxIssueFileBytes = std::uint64_t{1} << 32;

struct Session {
    IssueCapture* out = nullptr;
    const PageSink* pages = nullptr;
    NameClaims names;
    bool started = false;
    bool finished = false;
    std::string sinkError;
};
Session session;

std::string trimRight(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
    return text;
}

// Whole files of the issue folder, through the host files (disk or memory).
bool readIssueFile(std::string_view name, std::vector<std::uint8_t>& bytes, host::HostError& error) {
    error = host::readWholeIssueFile(name, kMaxIssueFileBytes, bytes);
    return error == host::HostError::None;
}

void captureLines(ArticleCapture& a) {
    const ArticleState& s = articleState;
    a.lines.assign(s.articleLines.begin() + 1, s.articleLines.begin() + 1 + std::max<std::int16_t>(s.lineCount, 0));
    a.writtenLines = static_cast<std::size_t>(std::clamp<int>(s.writtenLines, 0, static_cast<int>(a.lines.size())));
    std::copy_n(screenPalette.begin() + kArticleFirstColour * 3, a.colours.size(), a.colours.begin());
}

// The page shown now and every following one, as Page Down reaches them.
void capturePages(ArticleCapture& a) {
    ArticleState& s = articleState;
    // Whole division: 51 lines give 3 pages, and 5 lines divide to 0 but still give one page.
    const int pages = std::max(1, s.lineCount / kPageLines);
    for (int k = 1; k <= pages; ++k) {
        // Page 1 is not drawn here: the caller must have it on the screen, with topLine and
        // shownTopLine both 1.
        if (k > 1) {
            pageDown();
            applyScrollRule();
            // When the scroll rule leaves the top line where it was, the screen is already right.
            // It is still handed over under its own number, so the sink gets exactly `pages`
            // pictures.
            if (s.topLine != s.shownTopLine) {
                renderArticlePage(static_cast<std::uint16_t>(s.topLine));
                drawPageIndicator(static_cast<std::uint16_t>(s.topLine), static_cast<std::uint16_t>(s.lineCount));
                s.shownTopLine = s.topLine;
            }
        }
        drawClock();
        const Screen screen = shownScreenWithoutPointer();
        // The first three DAC bytes are colour 0. They are taken from the first page only and
        // serve as the article's background on the site.
        if (k == 1) std::copy_n(screen.dac.begin(), a.background.size(), a.background.begin());
        ++a.pageCount;
        // A sink failure ends the whole run, not just this article. The halt is raised outside the
        // try block of openItem, so it is not mistaken for a damaged member.
        if (!(*session.pages)(a.name, static_cast<std::size_t>(k), screen, session.sinkError)) haltProgram(kExitWriteError);
    }
}

// What the reader does once an item of a pop-up is chosen: load, then show from page 1.
void openItem(const std::string& caption, ArticleCapture& a) {
    LoadResult result = LoadResult::Loaded;
    try {
        result = loadArticle(a.member);
    } catch (const ProgramHalt& halt) {
        // The reader would end here (a missing member, a damaged one): the export goes on.
        a.error = cp852ToUtf8(exitCodeText(halt.code));
        if (!exitState.currentFileName.empty()) a.error += " (" + cp852ToUtf8(exitState.currentFileName) + ")";
        exitState.currentFileName.clear();
        exitState.exitCode = kExitOrderly;
        host::closeLeftHandles();
        return;
    } catch (const std::bad_alloc&) {
        a.error = cp852ToUtf8(exitCodeText(kExitOutOfMemory));
        exitState.currentFileName.clear();
        host::closeLeftHandles();
        return;
    }
    if (result != LoadResult::Loaded) {
        // The first line of the reader's message box, then the file name.
        a.error = trimRight(cp852ToUtf8(loadFailureLine(result))) + " " + cp852ToUtf8(a.member);
        return;
    }
    captureLines(a);
    a.name = session.names.claim(pageName(a.member));
    showItemArticle(caption);
    articleState.shownTopLine = 1;
    capturePages(a);
}

// Captions alone are enough to count as in use, so an entry without a title is captured too; the
// site marks it as hidden.
bool entryInUse(const MenuEntry& e) { return !e.title.empty() || !e.heading.empty() || e.captions.has_value(); }

void captureMenu(IssueCapture& out) {
    out.issueNumber = menuState.issueNumber;
    for (int i = 1; i <= kMenuEntryCount; ++i) {
        const MenuEntry& e = menuState.menuEntries[static_cast<std::size_t>(i)];
        if (!entryInUse(e)) continue;
        SectionCapture section{e.title, e.heading, {}};
        if (e.captions && e.details && e.fileNames) {
            // Items are numbered from 1 in all three lists, and position k in each belongs to the
            // same item.
            for (std::uint16_t k = 1; k <= e.captions->count(); ++k) {
                ItemCapture item{e.captions->item(k), e.details->item(k), e.fileNames->item(k), std::nullopt};
                if (!item.member.empty()) {
                    ArticleCapture a;
                    a.member = item.member;
                    openItem(item.caption, a);
                    if (!a.error.empty()) {
                        out.warnings.push_back(cp852ToUtf8(item.member) + ": " + a.error);
                    }
                    // The article is stored after a failed load as well. Its error text then tells
                    // the site to show the reason, while an item without a file name has no
                    // article at all.
                    item.article = std::move(a);
                }
                section.items.push_back(std::move(item));
            }
        }
        out.sections.push_back(std::move(section));
    }
}

// The logo as start-up draws it (pieces, a gap, three digits), cut from the main screen.
ScreenPart logoPart(const Screen& screen) {
    const StartupState& s = startupState;
    int right = kLogoX, bottom = kLogoY;
    for (const LogoPiece& piece : logoLayout(s.logoSprites, logoDigits(menuState.issueNumber))) {
        const Bitmap& b = s.logoSprites[piece.sprite];
        right = std::max(right, static_cast<int>(piece.x) + b.width);
        bottom = std::max(bottom, kLogoY + b.height);
    }
    right = std::min(right, platform::kScreenWidth);
    bottom = std::min(bottom, platform::kScreenHeight);
    ScreenPart part;
    part.dac = screen.dac;
    if (right <= kLogoX || bottom <= kLogoY) return part;
    part.width = static_cast<std::uint16_t>(right - kLogoX);
    part.height = static_cast<std::uint16_t>(bottom - kLogoY);
    for (int y = kLogoY; y < bottom; ++y) {
        const auto row = screen.pixels.begin() + static_cast<std::ptrdiff_t>(y) * platform::kScreenWidth;
        part.pixels.insert(part.pixels.end(), row + kLogoX, row + right);
    }
    return part;
}

void sessionBody() {
    initServices();
    startup();
    session.started = true;
    IssueCapture& out = *session.out;
    out.issueNumber = menuState.issueNumber;
    // The main screen as start-up leaves it: the introduction at page 1 under a blank title.
    out.introduction.member = std::string(kIntroductionFile);
    out.introduction.name = session.names.claim("intro");
    captureLines(out.introduction);
    articleState.topLine = 1;
    articleState.shownTopLine = 1;
    drawClock();
    out.logo = logoPart(shownScreenWithoutPointer());
    capturePages(out.introduction);
    captureMenu(out);
    session.finished = true;
    haltProgram(kExitOrderly);
}

// Why the reader ended before the capture was done, from its exit state: the line of its
// fatal error, else its exit report's lines (the exit code, the file) without "Done.".
std::string startFailure() {
    std::string report = exitState.fatalText ? exitState.fatalLine + "\n"
                                             : exitReportText(exitState.exitCode, exitState.currentFileName);
    report = cp852ToUtf8(report);
    if (report.ends_with("Done.\n")) report.resize(report.size() - 6);
    std::string line;
    for (char ch : trimRight(report)) line += ch == '\n' ? ' ' : ch;
    while (!line.empty() && line.front() == ' ') line.erase(line.begin());
    return line.empty() ? "the reader cannot start on this issue" : line;
}

void readMembers(IssueCapture& out) {
    std::vector<std::uint8_t>& image = out.archive;
    host::HostError error = host::HostError::None;
    if (!readIssueFile(kIssueArchive, image, error)) return;
    const ArchiveListing listing = readArchiveDirectory(image);
    if (!listing.directory) return;
    for (const ArchiveEntry& entry : listing.directory->entries) {
        const auto bytes = memberBytes(image, *listing.directory, entry);
        if (!bytes) {
            out.warnings.push_back(cp852ToUtf8(entry.name) + ": the member lies outside the archive");
            continue;
        }
        out.members.push_back(MemberBytes{entry.name, std::vector<std::uint8_t>(bytes->begin(), bytes->end()),
                                          static_cast<std::uint32_t>(bytes->data() - image.data())});
    }
}

}  // namespace

bool openIssue(const std::filesystem::path& issue, std::string& error) {
    // Nothing at the path, and no archive file part way along it either (`collection.zip/nr1`).
    std::error_code ec;
    bool somewhere = std::filesystem::exists(std::filesystem::status(issue, ec));
    for (std::filesystem::path p = issue.parent_path(); !p.empty() && !somewhere && p != p.parent_path();
         p = p.parent_path()) {
        somewhere = std::filesystem::is_regular_file(std::filesystem::status(p, ec));
    }
    if (!somewhere) {
        error = issue.string() + ": no such file or folder";
        return false;
    }
    // The reader's own opener: a folder, an archive file or KALMIR#1.SPP itself, searched for the
    // one folder that holds the issue. It ends the program on a refusal; here that is an error.
    // A refusal of its own is one fatal line naming the file and the cause: kept, it is the error.
    headless::Options quiet;
    quiet.keepConsole = true;
    headless::reset(quiet);
    try {
        kalmir::openIssue(issue.string());
    } catch (const ProgramHalt& halt) {
        const std::string file = cp852ToUtf8(exitState.currentFileName);
        headless::takeConsoleText();
        const std::string refusal = trimRight(cp852ToUtf8(exitState.fatalLine));
        if (exitState.fatalText && !refusal.empty() && refusal.find('\n') == std::string::npos)
            error = refusal;
        else
            error = issue.string() + ": cannot be opened as an issue (" + cp852ToUtf8(exitCodeText(halt.code)) +
                    (file.empty() ? std::string() : " " + file) + ")";
        exitState.currentFileName.clear();
        exitState.fatalText = false;
        exitState.fatalLine.clear();
        host::resetIssueFiles();
        headless::reset(headless::Options{});
        return false;
    }
    headless::reset(headless::Options{});
    return true;
}

std::vector<std::filesystem::path> issuesIn(const std::filesystem::path& issue) {
    headless::Options quiet;
    quiet.keepConsole = true;
    headless::reset(quiet);
    std::vector<std::filesystem::path> found;
    try {
        for (const std::string& argument : kalmir::issueArgumentsIn(issue.string())) found.emplace_back(argument);
    } catch (const ProgramHalt&) {
        found = {issue};
        exitState.currentFileName.clear();
        exitState.fatalText = false;
    }
    host::resetIssueFiles();
    headless::reset(headless::Options{});
    return found.empty() ? std::vector<std::filesystem::path>{issue} : found;
}

// Works on a copy of the framebuffer, so the reader's own screen and pointer stay as they are. The
// saved pixels are put back only while the pointer is shown and has a saved position, and are
// clipped at the right and bottom edges, where the pointer may hang over.
Screen shownScreenWithoutPointer() {
    Screen s;
    const auto fb = platform::framebuffer();
    s.pixels.assign(fb.begin(), fb.begin() + std::size_t{platform::kScreenWidth} * platform::kScreenHeight);
    const auto dac = platform::dac();
    std::copy(dac.begin(), dac.end(), s.dac.begin());
    const CursorState& c = cursorState;
    if (c.shown != 0 && c.savedX != kNoSavedPosition && c.savedY != kNoSavedPosition) {
        const Bitmap& under = c.saveUnder;
        for (int r = 0; r < under.height; ++r) {
            const int y = c.savedY + r;
            if (y >= platform::kScreenHeight) break;
            for (int col = 0; col < under.width; ++col) {
                const int x = c.savedX + col;
                if (x >= platform::kScreenWidth) break;
                s.pixels[static_cast<std::size_t>(y) * platform::kScreenWidth + static_cast<std::size_t>(x)] =
                    under.pixels[static_cast<std::size_t>(r) * under.width + static_cast<std::size_t>(col)];
            }
        }
    }
    return s;
}

// Drops the last extension only: "A.B.TXT" gives "a_b". A dot in first place is no extension, so
// ".SPP" gives "_spp". Each byte outside ASCII letters and digits becomes one '_', and different
// members can therefore share a name; claimName separates them.
std::string pageName(std::string_view member) {
    std::string_view base = member;
    if (const auto dot = base.rfind('.'); dot != std::string_view::npos && dot > 0) base = base.substr(0, dot);
    std::string name;
    for (char c : base) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 'A' && u <= 'Z') name += static_cast<char>(u - 'A' + 'a');
        else if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) name += c;
        else name += '_';
    }
    return name.empty() ? "item" : name;
}

bool captureIssue(const headless::DateTime& clock, const PageSink& pages, IssueCapture& out, std::string& error) {
    out = IssueCapture{};
    headless::Options options;
    options.startTime = clock;
    options.stillClock = true;
    options.keepConsole = true;
    options.maxFrames = kNoFrameLimit;
    if (!headless::reset(options, &error)) return false;
    headless::loadScriptText(kNoInput);
    session = Session{};
    session.out = &out;
    session.pages = &pages;
    // Names the site uses for its own pages.
    session.names.taken = {"index", "issue", "read", "search", "style", "music"};
    runProgram(sessionBody);
    headless::takeConsoleText();
    if (!session.sinkError.empty()) {
        headless::reset(headless::Options{});
        error = session.sinkError;
        return false;
    }
    if (!session.finished) {
        error = startFailure();
        headless::reset(headless::Options{});
        return false;
    }
    headless::reset(headless::Options{});
    out.inArchive = host::issueFiles.inMemory;
    out.archiveFolder = host::issueFiles.archiveFolder;
    readMembers(out);
    host::HostError readError = host::HostError::None;
    out.hasModule = readIssueFile(kBackgroundModule, out.module, readError);
    if (!out.hasModule) out.module.clear();
    return true;
}

}  // namespace kalmir::exporter
