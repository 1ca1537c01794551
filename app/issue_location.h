#pragma once
// The issue named on the command line: a folder, an archive file (a CD image too), or a folder
// inside an archive file (`collection.zip/nr1`, `cd.iso/MAGS/KALMIR/07`, resolved part by part,
// ASCII case ignored inside the archive). The issue is the folder there that holds KALMIR#1.SPP
// (in any ASCII case, at any depth); of an archive only that folder's files are unpacked into
// memory. It becomes the issue folder of host_files before start-up reads anything. Settings
// stay beside the issue when it is a folder that can be written; otherwise they go to the
// user's configuration folder, under a name made from the issue's own KALMIR#1.SPP.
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
// How many issues a refusal of several lists by the arguments that open them.
inline constexpr std::size_t kMaxListedIssues = 10;

// The folders among `paths` (names joined by '/') that hold a file named KALMIR#1.SPP in any
// ASCII case: each folder as its path ("" for the top), in the order of `paths`, once.
std::vector<std::string> issueFoldersAmong(std::span<const std::string> paths);

// The settings file's name in the configuration folder for an issue whose KALMIR#1.SPP holds
// `content`: "KALMIR#1-" and 16 hex digits of a 64-bit FNV-1a hash, ".CFG". A folder, an
// archive and a CD image of the same issue share it; renaming or moving them keeps it.
std::string settingsNameFor(std::span<const std::uint8_t> content);

// The folder settings go to when they cannot stay beside the issue: configHome()/kalmir.
std::filesystem::path settingsFolder();

// Opens the issue named by `argument` (UTF-8 host path: a folder, an archive file, a folder
// inside one, or KALMIR#1.SPP itself, whose folder is then the issue) and fills
// host::issueFiles. An empty argument gives the current folder, as the reader always had.
// Several issues there: the backend is asked which (platform::chooseIssue). Ends the program
// when there is no usable issue: no KALMIR#1.SPP inside gives the exit report of a missing
// file ("Brak pliku.", naming where it was looked for), a folder missing inside an archive
// that of a missing folder ("Brak katalogu."); an argument that cannot be opened gives the
// system's file error; several issues nobody chose, or a damaged, hostile or too large
// archive, one line naming the file and the cause (for several: the argument opening each).
void openIssue(std::string_view argument);

// The arguments that open each issue found where `argument` points, as `openIssue` takes them
// (the argument itself when KALMIR#1.SPP is named), for a shelf of a whole collection. Ends the program as `openIssue` does when nothing is found.
std::vector<std::string> issueArgumentsIn(std::string_view argument);

}  // namespace kalmir
