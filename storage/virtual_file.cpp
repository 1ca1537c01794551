#include "storage/virtual_file.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

#include "runtime/codepage.h"
#include "runtime/exit.h"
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
    std::FILE* file;
    ~HandleGuard() {
        if (file) std::fclose(file);
    }
};

bool asciiEqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Files copied from a FAT disk often arrive with their names in another case: when the exact
// name is missing, the directory's one entry that equals it but for ASCII case is taken
// (of several, the first in byte order).
std::string caseFoldedMatch(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return {};
    std::vector<std::string> found;
    while (const dirent* e = ::readdir(d)) {
        if (asciiEqualIgnoringCase(e->d_name, base)) found.emplace_back(e->d_name);
    }
    ::closedir(d);
    if (found.empty()) return {};
    std::sort(found.begin(), found.end());
    return slash == std::string::npos ? found.front() : path.substr(0, slash + 1) + found.front();
}

}  // namespace

std::string diskFileName(std::string_view name) {
    const std::string path = cp852ToUtf8(name);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return path;
    const std::string other = caseFoldedMatch(path);
    return other.empty() ? path : other;
}

namespace {

// Opens a disk file for reading (the reader never writes these files, so a read-only medium
// works); ends the program with the system's code when it cannot. `exitState.currentFileName` is set.
std::FILE* openDiskFile(std::string_view name) {
    const std::string path = cp852ToUtf8(name);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    int error = errno;
    if (!f && error == ENOENT) {
        const std::string other = caseFoldedMatch(path);
        if (!other.empty()) {
            f = std::fopen(other.c_str(), "rb");
            error = errno;
        } else {
            const std::size_t slash = path.rfind('/');
            if (slash != std::string::npos && slash > 0 && !isDirectory(path.substr(0, slash))) error = ENOTDIR;
        }
    }
    if (!f) haltProgram(openErrorCode(error));
    struct stat st {};
    if (::fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        // A directory cannot be opened as a file.
        std::fclose(f);
        haltProgram(kExitAccessDenied);
    }
    return f;
}

void seekTo(std::FILE* f, std::uint64_t at) {
    if (::fseeko(f, static_cast<off_t>(at), SEEK_SET) != 0) haltProgram(kExitReadError);
}

void readExactly(std::FILE* f, std::span<std::uint8_t> buffer) {
    if (buffer.empty()) return;
    if (std::fread(buffer.data(), 1, buffer.size(), f) != buffer.size()) haltProgram(kExitReadError);
}

std::string joinedName(std::string_view requested) { return archive.archiveName + ":" + std::string(requested); }

}  // namespace

std::int16_t openErrorCode(int errnoValue) {
    switch (errnoValue) {
        case ENOENT: return kExitFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return kExitPathNotFound;
        case EMFILE:
        case ENFILE: return 4;  // too many open files
        default: return kExitAccessDenied;  // EACCES, EPERM, EROFS and the rest
    }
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
    readExactly(guard.file, header);
    if (!headerMatches(header, kTagFiles)) haltProgram(kExitBadFormat);
    archive.archiveName = std::string(fileName);
    archive.entryCount = readLe16(header, 29);
    archive.directoryOffset = kArchiveHeaderBytes;
    // Intended: the directory's length is formed in 16 bits, as the original does; writers
    // never make more entries than keep it exact.
    const auto directoryBytes = static_cast<std::uint16_t>(archive.entryCount * kDirectoryEntryBytes);
    archive.dataStart = archive.directoryOffset + directoryBytes;
    std::fclose(guard.file);
    guard.file = nullptr;
    exitState.currentFileName.clear();
}

void openVirtualFile(VirtualFile& file, std::string_view name) {
    file.name = std::string(name);
    file.file = nullptr;
    if (archive.archiveName.empty()) {
        exitState.currentFileName = file.name;
        file.file = openDiskFile(file.name);
        struct stat st {};
        ::fstat(fileno(file.file), &st);
        file.base = 0;
        file.position = 0;
        file.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), 0xFFFFFFFFu));
        file.attributes = static_cast<std::uint16_t>(kDosArchive | ((st.st_mode & S_IWUSR) ? 0 : kDosReadOnly));
        exitState.currentFileName.clear();
        return;
    }

    exitState.currentFileName = archive.archiveName;
    HandleGuard directory{openDiskFile(archive.archiveName)};
    seekTo(directory.file, archive.directoryOffset);
    std::array<std::uint8_t, kDirectoryEntryBytes> entry{};
    for (std::uint32_t i = 0; i < archive.entryCount; ++i) {
        readExactly(directory.file, entry);
        if (!memberNameMatches(entry, name)) continue;
        const std::uint32_t offset = readLe32(entry, 13);
        file.name = joinedName(name);
        exitState.currentFileName = file.name;
        file.file = openDiskFile(archive.archiveName);
        const std::uint64_t base = std::uint64_t{archive.dataStart} + offset;
        seekTo(file.file, base);
        file.position = 0;
        file.base = static_cast<std::uint32_t>(base);
        file.size = readLe32(entry, 17);
        file.attributes = readLe16(entry, 21);
        exitState.currentFileName = archive.archiveName;
        std::fclose(directory.file);
        directory.file = nullptr;
        exitState.currentFileName.clear();
        return;
    }
    std::fclose(directory.file);
    directory.file = nullptr;
    file.name = joinedName(name);
    exitState.currentFileName = file.name;
    haltProgram(kExitFileNotFound);
}

void readVirtualFile(VirtualFile& file, std::span<std::uint8_t> buffer) {
    exitState.currentFileName = file.name;
    if (!file.file) haltProgram(kExitFileNotOpen);
    seekTo(file.file, std::uint64_t{file.base} + file.position);
    // Not limited to the member: past its end the bytes that follow it in the archive come.
    readExactly(file.file, buffer);
    file.position += static_cast<std::uint32_t>(buffer.size());
    exitState.currentFileName.clear();
}

std::uint16_t readVirtualFileClamped(VirtualFile& file, std::span<std::uint8_t> buffer) {
    exitState.currentFileName = file.name;
    if (!file.file) haltProgram(kExitFileNotOpen);
    seekTo(file.file, std::uint64_t{file.base} + file.position);
    const std::size_t count = std::min(buffer.size(), kMaxClampedRead);
    std::size_t got = count == 0 ? 0 : std::fread(buffer.data(), 1, count, file.file);
    if (got < count && std::ferror(file.file)) haltProgram(kExitReadError);
    if (std::uint64_t{file.position} + got > file.size) got = file.size > file.position ? file.size - file.position : 0;
    file.position += static_cast<std::uint32_t>(got);
    exitState.currentFileName.clear();
    return static_cast<std::uint16_t>(got);
}

void closeVirtualFile(VirtualFile& file) {
    exitState.currentFileName = file.name;
    if (!file.file) haltProgram(kExitFileNotOpen);
    std::FILE* f = file.file;
    file.file = nullptr;
    if (std::fclose(f) != 0) haltProgram(kExitReadError);
    exitState.currentFileName.clear();
}

}  // namespace kalmir
