#pragma once
// The issue archive ("Files") and the virtual files read through it. While an archive is open
// every name is looked up in its directory; while none is, names are disk files. Every
// failure ends the program with the system's error code and `exitState.currentFileName` set.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "runtime/host_files.h"
#include "storage/spp_header.h"

namespace kalmir {

inline constexpr std::size_t kArchiveHeaderBytes = 31;
inline constexpr std::size_t kArchiveEntryCountOffset = kParam1Offset;

// A directory entry: the name's length, up to 12 name bytes, then the member's offset from the
// start of the member data, its size and its DOS attributes.
inline constexpr std::size_t kDirectoryEntryBytes = 23;
inline constexpr std::size_t kEntryNameLengthOffset = 0;
inline constexpr std::size_t kEntryNameOffset = 1;
inline constexpr std::size_t kEntryDataOffsetOffset = 13;
inline constexpr std::size_t kEntrySizeOffset = 17;
inline constexpr std::size_t kEntryAttributesOffset = 21;
inline constexpr std::size_t kMaxMemberName = 12;

// Where a member lies, as its directory entry gives it.
struct ArchiveMemberPlace {
    std::uint32_t offset = 0;         // from dataStart
    std::uint32_t size = 0;
    std::uint16_t attributes = 0;
};

struct Archive {
    std::string archiveName;          // empty = disk mode
    std::uint16_t entryCount = 0;
    std::uint32_t directoryOffset = 0;
    std::uint32_t dataStart = 0;
    // The directory read once when the archive is opened: the first entry of each name, by the
    // name upper-cased (a..z). Entries whose length byte is above 12 never match and are left out.
    std::map<std::string, ArchiveMemberPlace, std::less<>> members;
    // The file ends inside the directory: a name not among the entries before the cut is a
    // read error, as a scan of the directory reaching the cut would be.
    bool directoryCut = false;
};

extern Archive archive;

// Back to disk mode: no archive open.
void resetArchive();

struct VirtualFile {
    std::string name;
    std::uint32_t base = 0;
    std::uint32_t position = 0;
    std::uint32_t size = 0;
    std::uint16_t attributes = 0;
    host::ReadHandle handle;
};

// Selects the archive `fileName` (empty: disk mode). The archive is not kept open; every
// member open reopens it. Files are opened read-only: the reader never writes them.
void openArchive(std::string_view fileName);

// Opens `name`: the first directory entry that matches it (name becomes "ARCHIVE:NAME"), or
// with no archive selected the disk file (when the exact name is missing, the one file of its
// folder whose name differs only in ASCII case). A missing member ends with code 2.
void openVirtualFile(VirtualFile& file, std::string_view name);

// Reads exactly buffer.size() bytes at `position`; not limited to the member (the archive's
// following bytes come); running out of file ends with code 100.
void readVirtualFile(VirtualFile& file, std::span<std::uint8_t> buffer);

// Reads up to buffer.size() bytes (at most 65,535) and returns how many of them lie inside
// the virtual file; bytes past its end may still have been copied.
std::uint16_t readVirtualFileClamped(VirtualFile& file, std::span<std::uint8_t> buffer);

// Closes the handle; on a record that is not open, ends with code 103.
void closeVirtualFile(VirtualFile& file);

// True when the 23-byte directory entry `entry` names the member the reader opens for
// `requested`: both upper-cased (a..z only) and compared whole. A requested name with a
// drive or directory part, and an entry whose length byte is above 12, never match.
bool memberNameMatches(std::span<const std::uint8_t> entry, std::string_view requested);

// The host path of the disk file `name` (code page 852): the name itself when it exists or no
// other fits, else the one file of its directory whose name differs only in ASCII case. For
// the files the reader opens on disk outside the archive (the module, the settings file).
std::string diskFileName(std::string_view name);

}  // namespace kalmir
