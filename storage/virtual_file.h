#pragma once
// The issue archive ("Files") and the virtual files read through it. While an archive is open
// every name is looked up in its directory; while none is, names are disk files. Every
// failure ends the program with the system's error code and `exitState.currentFileName` set.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/host_files.h"

namespace kalmir {

inline constexpr std::size_t kArchiveHeaderBytes = 31;
inline constexpr std::size_t kDirectoryEntryBytes = 23;
inline constexpr std::size_t kMaxMemberName = 12;

struct Archive {
    std::string archiveName;          // empty = disk mode
    std::uint16_t entryCount = 0;
    std::uint32_t directoryOffset = 0;
    std::uint32_t dataStart = 0;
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
