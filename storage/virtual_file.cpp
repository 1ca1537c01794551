#include "storage/virtual_file.h"

#include <algorithm>
#include <vector>

#include "runtime/codepage.h"
#include "runtime/exit.h"
#include "runtime/host_files.h"
#include "runtime/text.h"
#include "storage/spp_header.h"

namespace kalmir {

Archive archive;

void resetArchive() { archive = Archive{}; }

namespace {

constexpr std::uint16_t kDosReadOnly = 0x01;
constexpr std::uint16_t kDosArchive = 0x20;
constexpr std::size_t kMaxClampedRead = 65535;

// Closes a handle the operation owns when the program ends in the middle of it.
struct HandleGuard {
    host::ReadHandle handle;
    ~HandleGuard() { host::closeHandle(handle); }
};

// Opens a file of the issue folder for reading (the reader never writes these files, so a
// read-only medium works); ends the program with the system's code when it cannot. A FIFO or
// device is never waited on: it ends as a file that cannot be used (code 5), as a directory.
host::ReadHandle openDiskFile(std::string_view name) {
    host::ReadHandle handle;
    const host::HostError error = host::openIssueFile(cp852ToUtf8(name), handle);
    if (error != host::HostError::None) haltProgram(host::openExitCode(error));
    return handle;
}

void readExactly(const host::ReadHandle& handle, std::uint64_t at, std::span<std::uint8_t> buffer) {
    if (buffer.empty()) return;
    host::HostError error = host::HostError::None;
    const std::int64_t got = host::readAt(handle, at, buffer, error);
    if (got < 0 || static_cast<std::uint64_t>(got) != buffer.size()) haltProgram(kExitReadError);
}

std::string joinedName(std::string_view requested) { return archive.archiveName + ":" + std::string(requested); }

// A requested name with a drive or directory part, or longer than a name field, matches no entry.
bool canMatchMember(std::string_view requested) {
    return requested.size() <= kMaxMemberName && requested.find_first_of("/\\:") == std::string_view::npos;
}

}  // namespace

std::string diskFileName(std::string_view name) {
    return host::issuePath(host::caseFoldedIssueName(cp852ToUtf8(name))).string();
}

bool memberNameMatches(std::span<const std::uint8_t> entry, std::string_view requested) {
    if (entry.size() < kEntryNameOffset + kMaxMemberName) return false;
    const std::size_t n = entry[kEntryNameLengthOffset];
    // Longer length bytes would read into the offset field; such entries never match.
    if (n > kMaxMemberName || requested.size() != n || !canMatchMember(requested)) return false;
    const std::string_view stored(reinterpret_cast<const char*>(entry.data() + kEntryNameOffset), n);
    return upperName(stored) == upperName(requested);
}

namespace {

// Upper-cased name → the first entry of that name, from the directory's bytes.
void indexDirectory(std::span<const std::uint8_t> directory) {
    archive.members.clear();
    for (std::size_t at = 0; directory.size() - at >= kDirectoryEntryBytes; at += kDirectoryEntryBytes) {
        const auto e = directory.subspan(at, kDirectoryEntryBytes);
        const std::size_t n = e[kEntryNameLengthOffset];
        if (n > kMaxMemberName) continue;
        const std::string_view stored(reinterpret_cast<const char*>(e.data() + kEntryNameOffset), n);
        archive.members.try_emplace(upperName(stored), ArchiveMemberPlace{readLe32(e, kEntryDataOffsetOffset),
                                                                          readLe32(e, kEntrySizeOffset),
                                                                          readLe16(e, kEntryAttributesOffset)});
    }
}

// The entry the reader opens for `requested`, as memberNameMatches decides, or nothing.
const ArchiveMemberPlace* findMember(std::string_view requested) {
    if (!canMatchMember(requested)) return nullptr;
    const auto found = archive.members.find(upperName(requested));
    return found == archive.members.end() ? nullptr : &found->second;
}

}  // namespace

void openArchive(std::string_view fileName) {
    if (fileName.empty()) {
        archive.archiveName.clear();
        archive.members.clear();
        archive.directoryCut = false;
        return;
    }
    exitState.currentFileName = std::string(fileName);
    HandleGuard guard{openDiskFile(fileName)};
    std::array<std::uint8_t, kArchiveHeaderBytes> header{};
    readExactly(guard.handle, 0, header);
    if (!headerMatches(header, kTagFiles)) haltProgram(kExitBadFormat);
    archive.archiveName = std::string(fileName);
    archive.entryCount = readLe16(header, kArchiveEntryCountOffset);
    archive.directoryOffset = kArchiveHeaderBytes;
    // Intended: the directory's length is formed in 16 bits, as the original does; writers
    // never make more entries than keep it exact.
    const auto directoryBytes = static_cast<std::uint16_t>(archive.entryCount * kDirectoryEntryBytes);
    archive.dataStart = archive.directoryOffset + directoryBytes;
    // The original read the directory again, entry by entry, at every member open.
    std::vector<std::uint8_t> directory(std::size_t{archive.entryCount} * kDirectoryEntryBytes);
    host::HostError error = host::HostError::None;
    const std::int64_t got = directory.empty() ? 0 : host::readAt(guard.handle, archive.directoryOffset, directory, error);
    const std::size_t whole = got < 0 ? 0 : static_cast<std::size_t>(got);
    archive.directoryCut = whole < directory.size();
    indexDirectory(std::span<const std::uint8_t>(directory).first(whole));
    host::closeHandle(guard.handle);
    exitState.currentFileName.clear();
}

void openVirtualFile(VirtualFile& file, std::string_view name) {
    file.name = std::string(name);
    file.handle = host::ReadHandle{};
    if (archive.archiveName.empty()) {
        exitState.currentFileName = file.name;
        file.handle = openDiskFile(file.name);
        file.base = 0;
        file.position = 0;
        file.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(file.handle.size, 0xFFFFFFFFu));
        file.attributes = static_cast<std::uint16_t>(kDosArchive | (file.handle.writable ? 0 : kDosReadOnly));
        exitState.currentFileName.clear();
        return;
    }

    // The archive is opened under its own name, as the original opened it for its directory.
    exitState.currentFileName = archive.archiveName;
    HandleGuard opened{openDiskFile(archive.archiveName)};
    const ArchiveMemberPlace* const member = findMember(name);
    if (member == nullptr) {
        if (archive.directoryCut) haltProgram(kExitReadError);
        host::closeHandle(opened.handle);
        file.name = joinedName(name);
        exitState.currentFileName = file.name;
        haltProgram(kExitFileNotFound);
    }
    file.name = joinedName(name);
    file.handle = opened.handle;
    opened.handle = host::ReadHandle{};
    file.position = 0;
    file.base = static_cast<std::uint32_t>(std::uint64_t{archive.dataStart} + member->offset);
    file.size = member->size;
    file.attributes = member->attributes;
    exitState.currentFileName.clear();
}

void readVirtualFile(VirtualFile& file, std::span<std::uint8_t> buffer) {
    exitState.currentFileName = file.name;
    if (!file.handle.open()) haltProgram(kExitFileNotOpen);
    // Not limited to the member: past its end the bytes that follow it in the archive come.
    readExactly(file.handle, std::uint64_t{file.base} + file.position, buffer);
    file.position += static_cast<std::uint32_t>(buffer.size());
    exitState.currentFileName.clear();
}

std::uint16_t readVirtualFileClamped(VirtualFile& file, std::span<std::uint8_t> buffer) {
    exitState.currentFileName = file.name;
    if (!file.handle.open()) haltProgram(kExitFileNotOpen);
    const std::size_t count = std::min(buffer.size(), kMaxClampedRead);
    host::HostError error = host::HostError::None;
    const std::int64_t read = host::readAt(file.handle, std::uint64_t{file.base} + file.position, buffer.first(count), error);
    if (read < 0) haltProgram(kExitReadError);
    auto got = static_cast<std::size_t>(read);
    if (std::uint64_t{file.position} + got > file.size) got = file.size > file.position ? file.size - file.position : 0;
    file.position += static_cast<std::uint32_t>(got);
    exitState.currentFileName.clear();
    return static_cast<std::uint16_t>(got);
}

void closeVirtualFile(VirtualFile& file) {
    exitState.currentFileName = file.name;
    if (!file.handle.open()) haltProgram(kExitFileNotOpen);
    if (host::closeHandle(file.handle) != host::HostError::None) haltProgram(kExitReadError);
    exitState.currentFileName.clear();
}

}  // namespace kalmir
