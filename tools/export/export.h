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
    std::filesystem::path output;                    // DIR: missing or an empty folder
    std::optional<std::filesystem::path> reader;     // the web reader's build, for read.html
    platform::headless::DateTime clock = kDefaultClock;
};

// Exports the issues into `output`, written all at once (built beside it and renamed into
// place). Warnings and errors go to `messages`, one line each. Returns the process status:
// 0, or 1 when an issue cannot be opened or DIR cannot be written (then nothing is written).
int runExport(const ExportOptions& options, std::vector<std::string>& messages);

}  // namespace kalmir::exporter
