#pragma once
// The issue named on the command line: a folder, or an archive file read whole into memory.
// Either way the issue is the one folder inside that holds KALMIR#1.SPP (in any ASCII case,
// at any depth); it becomes the issue folder of host_files before start-up reads anything.
// Settings stay beside the issue when it is a folder that can be written; otherwise they go
// to the user's configuration folder, under a name made from the issue's content.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kalmir {

// How far the search goes into a folder given on the command line.
inline constexpr int kMaxIssueSearchDepth = 16;
inline constexpr std::size_t kMaxIssueSearchFolders = 10'000;

// The folders among `paths` (names joined by '/') that hold a file named KALMIR#1.SPP in any
// ASCII case: each folder as its path ("" for the top), in the order of `paths`, once.
std::vector<std::string> issueFoldersAmong(std::span<const std::string> paths);

// The settings file's name in the configuration folder for an issue whose archive (or, for a
// read-only folder, whose KALMIR#1.SPP) holds `content`: "KALMIR#1-" and 16 hex digits of a
// 64-bit FNV-1a hash, ".CFG". Renaming or moving the archive keeps its settings.
std::string settingsNameFor(std::span<const std::uint8_t> content);

// The folder settings go to when they cannot stay beside the issue: configHome()/kalmir.
std::filesystem::path settingsFolder();

// Opens the issue named by `argument` (UTF-8 host path: a folder, an archive file, or
// KALMIR#1.SPP itself, whose folder is then the issue) and fills host::issueFiles. An empty
// argument gives the current folder, as the reader always had. Ends the program when there is no
// usable issue: no KALMIR#1.SPP inside gives the exit report of a missing file ("Brak
// pliku.", naming where it was looked for); an argument that cannot be opened gives the
// system's file error; several issues, or a damaged, hostile or too large archive, one line
// naming the file and the cause.
void openIssue(std::string_view argument);

}  // namespace kalmir
