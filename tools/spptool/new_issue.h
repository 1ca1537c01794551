#pragma once
// spptool new DIR: a starter issue that builds and opens at once.
#include <filesystem>
#include <string>
#include <vector>

#include "tools/demo_art.h"

namespace kalmir::tools {

// The console fonts the starter manifest names, where scripts/install-deps puts them
// (console-setup-linux and console-data).
extern const std::vector<std::string> kStarterFonts;

// The starter issue's files: issue.toml, articles/intro.txt and articles/hello.txt, the demo
// art under art/ and the module music.mod, named relative to the issue's folder.
std::vector<GeneratedFile> starterIssueFiles();

// Writes them into `dir`, which must be missing or an empty folder: the folder is made beside
// it and put in place whole (runtime/host_files), so nothing is left half made. Throws
// IssueError ("... is not empty") otherwise. Returns the fonts that are not installed.
std::vector<std::string> makeStarterIssue(const std::filesystem::path& dir);

}  // namespace kalmir::tools
