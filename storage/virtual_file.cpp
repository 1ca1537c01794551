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

}  // namespace

std::string diskFileName(std::string_view name) {
    return host::issuePath(host::caseFoldedIssueName(cp852ToUtf8(name))).string();
}

bool memberNameMatches(std::span<const std::uint8_t> entry, std::string_view requested) {
    if (entry.size() < 1 + kMaxMemberName) return false;
    const std::size_t n = entry[0];
    // Longer length bytes would read into the offset field; such entries never match.
    if (n > kMaxMemberName || requested.size() != n) return false;
    if (requested.find_first_of("/\\:") != std::string_view::npos) return false;
    const std::string_view stored(reinterpret_cast<const char*>(entry.data() + 1), n);
    return upperName(stored) == upperName(requested);
}

void openArchive(std::string_view fileName) {
    if (fileName.empty()) {
        archive.archiveName.clear();
        return;
    }
    exitState.currentFileName = std::string(fileName);
    HandleGuard guard{openDiskFile(fileName)};
    std::array<std::uint8_t, kArchiveHeaderBytes> header{};
    readExactly(guard.handle, 0, header);
    if (!headerMatches(header, kTagFiles)) haltProgram(kExitBadFormat);
    archive.archiveName = std::string(fileName);
    archive.entryCount = readLe16(header, 29);
    archive.directoryOffset = kArchiveHeaderBytes;
    // Intended: the directory's length is formed in 16 bits, as the original does; writers
    // never make more entries than keep it exact.
    const auto directoryBytes = static_cast<std::uint16_t>(archive.entryCount * kDirectoryEntryBytes);
    archive.dataStart = archive.directoryOffset + directoryBytes;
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

    exitState.currentFileName = archive.archiveName;
    HandleGuard directory{openDiskFile(archive.archiveName)};
    std::array<std::uint8_t, kDirectoryEntryBytes> entry{};
    for (std::uint32_t i = 0; i < archive.entryCount; ++i) {
        readExactly(directory.handle, std::uint64_t{archive.directoryOffset} + std::uint64_t{i} * kDirectoryEntryBytes, entry);
        if (!memberNameMatches(entry, name)) continue;
        const std::uint32_t offset = readLe32(entry, 13);
        file.name = joinedName(name);
        exitState.currentFileName = file.name;
        file.handle = openDiskFile(archive.archiveName);
        const std::uint64_t base = std::uint64_t{archive.dataStart} + offset;
        file.position = 0;
        file.base = static_cast<std::uint32_t>(base);
        file.size = readLe32(entry, 17);
        file.attributes = readLe16(entry, 21);
        exitState.currentFileName = archive.archiveName;
        host::closeHandle(directory.handle);
        exitState.currentFileName.clear();
        return;
    }
    host::closeHandle(directory.handle);
    file.name = joinedName(name);
    exitState.currentFileName = file.name;
    haltProgram(kExitFileNotFound);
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
