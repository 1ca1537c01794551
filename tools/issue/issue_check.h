#pragma once
// spptool check: what in a built issue the reader would trip over, one finding a line.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/issue/colour_budget.h"

namespace kalmir::tools {

// The bytes of the issue's file `fileName` (KALMIR#1.SPP, KALMIR#1.MUS), or nothing when the
// issue has no such file. Throws IssueError naming the file and the system's reason when it
// is there but cannot be read.
using IssueFileReader = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view fileName)>;

// The files of an issue folder (the reader's current folder).
IssueFileReader folderFiles(const std::filesystem::path& dir);

// The files of the issue opened into host::issueFiles (a folder, or the in-memory copy of one
// found inside an archive file), read as the reader opens them.
IssueFileReader openedIssueFiles();

struct CheckFinding {
    std::string member;  // the archive member or file
    std::string reason;
    bool fatal = false;  // the reader would end with an exit report or show a failure box
    bool refused = false;  // not for the reader but for the reader's user: captions that cannot be read
    long storedLine = 0;   // the article's line (1-based, as stored) the finding is about, if one
};

struct CheckOptions {
    bool allowLowContrast = false;  // captions below 1.5:1 only warned about
};

struct CheckReport {
    std::vector<CheckFinding> findings;
    std::optional<ColourBudget> colours;  // when the sprites could be read
    bool readerFails() const;
    bool refused() const;  // a finding the tools refuse (low contrast of the captions)
    // "MEMBER: reason", or "MEMBER: warning: reason" for one the reader lives with.
    std::vector<std::string> lines() const;
};

// Checks the archive and module the reader opens: members outside the archive, resources of
// start-up that are missing or unreadable, members the menu names that the archive lacks,
// article lines past 77 glyphs, letters the texts use that their font leaves empty, the colour
// budget, the contrast of the texts on the screen and the module.
CheckReport checkIssue(const IssueFileReader& read, const CheckOptions& options = {});

}  // namespace kalmir::tools
