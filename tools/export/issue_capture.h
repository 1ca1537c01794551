#pragma once
// Reading an issue for the export: the reader itself is started on the headless backend in
// this process, and every item of the menu is opened and paged as a reader would, so the
// texts come from the reader's loaders and the page pictures from its drawing code.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace kalmir::exporter {

// The clock the page pictures show unless told otherwise.
inline constexpr platform::headless::DateTime kDefaultClock{1996, 6, 1, 12, 0, 0};

// One shown screen: rows 0..479 of palette indices and the DAC that shows them.
struct Screen {
    std::vector<std::uint8_t> pixels;              // 640 × 480
    std::array<std::uint8_t, platform::kDacBytes> dac{};
};

// An article as the reader holds it after loading (code page 852 bytes).
struct ArticleCapture {
    std::string member;
    std::string name;                              // its page name in the site (pageName, unique)
    std::vector<std::string> lines;                // lines 1 .. lineCount
    std::size_t writtenLines = 0;                  // of them the text's own, before the page padding
    std::array<std::uint8_t, 48> colours{};        // article colours 0..15, 6-bit RGB
    std::array<std::uint8_t, 3> background{};      // the window's colour 0 as shown, 6-bit RGB
    std::size_t pageCount = 0;                     // max(1, lineCount / 17), handed to the sink
    std::string error;                             // UTF-8; not empty: the load failed
};

// Takes page `page` (from 1) of the article named `name` as it is shown; false (with `error`)
// stops the capture. Pages are handed over as they are drawn and not kept.
using PageSink = std::function<bool(const std::string& name, std::size_t page, const Screen& screen, std::string& error)>;

// The page name of a member: ASCII letters and digits lowercased, anything else '_'.
std::string pageName(std::string_view member);

struct ItemCapture {
    std::string caption, detail, member;           // code page 852, as in the menu
    std::optional<ArticleCapture> article;         // absent for an item without a file name
};

struct SectionCapture {
    std::string title, heading;                    // code page 852
    std::vector<ItemCapture> items;
};

// A resource of the archive, as bytes (read through the reader's virtual files).
struct MemberBytes {
    std::string name;                              // code page 852, as in the directory
    std::vector<std::uint8_t> bytes;
    std::uint32_t offset = 0;                      // of its first byte in KALMIR#1.SPP
};

// A part of the shown screen.
struct ScreenPart {
    std::uint16_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;              // width × height
    std::array<std::uint8_t, platform::kDacBytes> dac{};
};

struct IssueCapture {
    std::uint16_t issueNumber = 0;
    ScreenPart logo;                               // the logo with the issue number, as shown
    std::vector<SectionCapture> sections;          // menu entries in use, in menu order
    ArticleCapture introduction;
    std::vector<std::uint8_t> archive;             // KALMIR#1.SPP as it is
    std::vector<MemberBytes> members;              // every member, archive order
    std::vector<std::uint8_t> module;              // KALMIR#1.MUS, empty when missing
    bool hasModule = false;
    bool inArchive = false;                        // opened from an archive file
    std::string archiveFolder;                     // then the folder inside it ("" its top)
    std::vector<std::string> warnings;             // UTF-8, one line each
};

// Selects ISSUE (a folder, an archive file or KALMIR#1.SPP itself) as the reader's opener does.
// False (with `error`) when it cannot be opened.
bool openIssue(const std::filesystem::path& issue, std::string& error);

// Every issue that `issue` holds (a collection: each folder of it that holds one), as the
// arguments that open them; `issue` itself when it names one, or when it cannot be opened
// (openIssue then says why).
std::vector<std::filesystem::path> issuesIn(const std::filesystem::path& issue);

// Runs the reader on the selected issue and captures everything. False (with the reader's
// own report in `error`) when the reader cannot start on it.
bool captureIssue(const platform::headless::DateTime& clock, const PageSink& pages, IssueCapture& out,
                  std::string& error);

// The screen as shown, with the software pointer taken out (the pixels under it put back).
Screen shownScreenWithoutPointer();

}  // namespace kalmir::exporter
