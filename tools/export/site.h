#pragma once
// The static website of an exported issue, and the shelf page over several: the files are
// produced here as bytes and handed to a writer (the export writes them into its staged folder).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/export/html.h"
#include "tools/export/issue_capture.h"

namespace kalmir::exporter {

// The version of issue.json's layout; raised when a field changes meaning or goes away.
inline constexpr int kIssueJsonSchema = 2;
inline constexpr int kSearchIndexSchema = 1;

// Writes one file of the site: a relative name ("pages/intro-1.png") and its bytes.
using SiteWriter = std::function<void(std::string_view relativeName, std::span<const std::uint8_t> bytes)>;

// A file of the web reader's build, copied beside the site for read.html.
struct ReaderFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// Where the issue came from, as given on the command line.
struct IssueSource {
    std::string name;                          // the file or folder name given (its last part), UTF-8;
                                               // for a path into an archive the archive file's
    std::string kind;                          // "folder", "archive" or "file" (KALMIR#1.SPP itself)
    std::string folder;                        // archive: the folder inside it that holds the issue
    std::string sha256;                        // of the file given (the archive); empty for a folder
    // The name and, for an archive's inner folder, the folder: "collection.zip/nr1".
    std::string label() const { return folder.empty() ? name : name + "/" + folder; }
};

struct SiteOptions {
    const std::vector<ReaderFile>* reader = nullptr;   // --reader: the web build's files
    IssueSource source;
    // The page pictures as written ("pages/intro-1.png"), for the EPUB; null: no EPUB.
    const std::map<std::string, std::vector<std::uint8_t>>* pagePictures = nullptr;
    std::string epubFile;                      // the EPUB's name inside the site; empty: none
    std::vector<std::uint8_t>* epub = nullptr; // receives the EPUB's bytes when pagePictures is set
    std::string modified;                      // the EPUB's modification time, "YYYY-MM-DDTHH:MM:SSZ"
};

// What the shelf needs to know of one written issue.
struct SearchDocument {
    std::string caption;   // UTF-8
    std::string href;      // relative to the issue's folder
    std::string text;      // UTF-8, the lines joined by "\n"
};
struct IssueSummary {
    std::uint16_t issueNumber = 0;
    std::string title;                    // the introduction's first line that holds a letter, UTF-8
    std::string titlePicture;             // relative to the issue's folder, empty when none
    std::string sha256;                   // of KALMIR#1.SPP
    std::size_t articleCount = 0;         // items whose article was exported
    std::vector<SearchDocument> documents;
    std::vector<std::string> warnings;    // UTF-8
};

// The text file of an article: its own lines (articleLineText), one per line.
std::string articleText(const ArticleCapture& article);

// Lines [first, first + count) of the article's own lines as HTML lines (<div class="l">), in
// the reader's colours and fonts; the drawing state starts at font 0, colour 7 with `first`.
Markup articleLinesMarkup(const ArticleCapture& article, std::size_t first, std::size_t count);

// A <style> element with the article's colours and its panel's background: the reader's own,
// each text colour moved just far enough towards white or black to meet WCAG AA (4.5:1) on
// the background where it falls below.
Markup articleStyle(const ArticleCapture& article);

// The PNG of a shown screen, as the page pictures are written.
std::vector<std::uint8_t> screenPng(const Screen& screen);

// Writes the site of one issue (but the page pictures, which captureIssue hands over as it
// draws them) and returns what the shelf needs of it.
IssueSummary writeIssueSite(const IssueCapture& issue, const SiteOptions& options, const SiteWriter& write);

// The shelf: index.html listing the issues, search.html and its index. Copies of one issue
// (the same KALMIR#1.SPP) are one entry with several sources.
struct ShelfEntry {
    std::string folder;                   // the issue's folder inside the shelf
    std::vector<std::string> sources;     // the names given for it (IssueSource::name)
    IssueSummary summary;
};
void writeShelf(const std::vector<ShelfEntry>& issues, const SiteWriter& write);

}  // namespace kalmir::exporter
