#pragma once
// An issue as one EPUB 3 file: the introduction and every article as XHTML with the same lines
// as the site, each page's picture, a table of contents in menu order, the title picture as
// cover. The container is written with libarchive's zip writer: `mimetype` first, stored.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/export/issue_capture.h"

namespace kalmir::exporter {

struct EpubChapter {
    std::string name;                     // the page name (intro, moduly...)
    std::string caption;                  // UTF-8
    const ArticleCapture* article = nullptr;
    std::vector<std::string> pages;       // the page pictures' names in `pictures`
};

struct EpubSection {
    std::string title;                    // UTF-8; empty: off the menu bar
    std::vector<std::string> chapters;    // chapter names, in menu order
};

struct EpubBook {
    std::string title;                    // "kalmir 001"
    std::string identifier;               // unique: "urn:sha256:" and the archive's checksum
    std::string modified;                 // "YYYY-MM-DDTHH:MM:SSZ"
    std::vector<EpubChapter> chapters;    // the introduction first, then the menu's articles
    std::vector<EpubSection> sections;
    const std::map<std::string, std::vector<std::uint8_t>>* pictures = nullptr;   // by site name
    std::string cover;                    // the title picture's site name, empty when none
};

// The EPUB's bytes; the page pictures and the cover are taken from `pictures`. Throws
// std::runtime_error when the zip writer fails.
std::vector<std::uint8_t> issueEpub(const EpubBook& book);

}  // namespace kalmir::exporter
