#pragma once
// The static website of an exported issue, and the shelf page over several: the files are
// produced here as bytes and handed to a writer (the export writes them into its staged folder).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/export/issue_capture.h"

namespace kalmir::exporter {

// The version of issue.json's layout; raised when a field changes meaning or goes away.
inline constexpr int kIssueJsonSchema = 1;
inline constexpr int kSearchIndexSchema = 1;

// Writes one file of the site: a relative name ("pages/intro-1.png") and its bytes.
using SiteWriter = std::function<void(std::string_view relativeName, std::span<const std::uint8_t> bytes)>;

// A file of the web reader's build, copied beside the site for read.html.
struct ReaderFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

struct SiteOptions {
    const std::vector<ReaderFile>* reader = nullptr;   // --reader: the web build's files
};

// What the shelf needs to know of one written issue.
struct SearchDocument {
    std::string caption;   // UTF-8
    std::string href;      // relative to the issue's folder
    std::string text;      // UTF-8, the lines joined by "\n"
};
struct IssueSummary {
    std::uint16_t issueNumber = 0;
    std::string titlePicture;             // relative to the issue's folder, empty when none
    std::size_t articleCount = 0;         // items whose article was exported
    std::vector<SearchDocument> documents;
    std::vector<std::string> warnings;    // UTF-8
};

// The text file of an article: its lines in UTF-8 with the control pairs dropped.
std::string articleText(const std::vector<std::string>& lines);

// The article's lines as HTML lines (<div class="l">), in the reader's colours and fonts.
std::string articleHtmlLines(const std::vector<std::string>& lines);

// The PNG of a shown screen, as the page pictures are written.
std::vector<std::uint8_t> screenPng(const Screen& screen);

// Writes the site of one issue (but the page pictures, which captureIssue hands over as it
// draws them) and returns what the shelf needs of it.
IssueSummary writeIssueSite(const IssueCapture& issue, const SiteOptions& options, const SiteWriter& write);

// The shelf: index.html listing the issues, search.html and its index.
struct ShelfEntry {
    std::string folder;                   // the issue's folder inside the shelf
    IssueSummary summary;
};
void writeShelf(const std::vector<ShelfEntry>& issues, const SiteWriter& write);

}  // namespace kalmir::exporter
