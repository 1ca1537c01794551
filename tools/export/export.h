#pragma once
// spptool export: issues as a static website (texts, page pictures, music, pictures, fonts).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "tools/export/issue_capture.h"

namespace kalmir::exporter {

struct ExportOptions {
    std::vector<std::filesystem::path> issues;       // one: DIR is its site; several: a shelf
    std::filesystem::path output;                    // DIR: missing or an empty folder; empty: no site
    std::optional<std::filesystem::path> reader;     // the web reader's build, for read.html
    platform::headless::DateTime clock = kDefaultClock;
    // --epub FILE: the one issue as an EPUB in FILE; --epub alone: each issue's EPUB in its site.
    std::optional<std::filesystem::path> epubFile;
    bool epubInSites = false;
};

// Exports the issues into `output`, written all at once (built beside it and renamed into
// place), and the EPUB into `epubFile`. Copies of one issue (the same KALMIR#1.SPP and
// KALMIR#1.MUS) are exported once. Warnings and errors go to `messages`, one line each.
// Returns the process status: 0, or 1 when an issue cannot be opened or DIR cannot be written
// (then nothing is written).
int runExport(const ExportOptions& options, std::vector<std::string>& messages);

}  // namespace kalmir::exporter
