#include "runtime/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "runtime/codepage.h"

namespace kalmir::host {

IssueFiles issueFiles;

namespace fs = std::filesystem;

namespace {

// The descriptors of the read handles now open, so that the handles a halted reader let go can
// be closed (tests and fuzz targets run many readers in one process).
std::vector<int> openDescriptors;

constexpr int kTemporaryAttempts = 100;
constexpr mode_t kFileMode = 0644;   // less the umask, as any program's new file
constexpr mode_t kStagingMode = 0700;
constexpr mode_t kFolderMode = 0777; // less the umask
// A temporary name keeps this much of its target's name, so that ".NAME.<16 hex>.tmp" stays
// within the 255 bytes a name may have wherever the target's own name fits.
constexpr std::size_t kTemporaryBaseBytes = 200;
constexpr std::size_t kMaxNameBytes = 255;

char foldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return foldAscii(x) == foldAscii(y);
           });
}

mode_t currentUmask() {
    // umask() can only be read by setting it; it is put back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// A random suffix, so temporary names cannot be predicted and planted beforehand; the exclusive
// create is what makes them safe, the randomness only keeps collisions rare.
std::string randomSuffix() {
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t seed = std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::uint64_t x = seed + 0x9E3779B97F4A7C15ull * (++counter) + static_cast<std::uint64_t>(::getpid());
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(x));
    return text;
}

fs::path folderOf(const fs::path& path) {
    const fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Creates a new temporary file beside `target` (".NAME.XXXXXXXXXXXXXXXX.tmp"), exclusively and
// without following a link; returns the descriptor or −1 with errno set.
int createTemporary(const fs::path& target, fs::path& temporary) {
    const std::string base = target.filename().string().substr(0, kTemporaryBaseBytes);
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        temporary = folderOf(target) / ("." + base + "." + randomSuffix() + ".tmp");
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

int writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Writes a whole temporary file for `target`; on success `temporary` names it.
int writeTemporary(const fs::path& target, std::span<const std::uint8_t> bytes, fs::path& temporary) {
    const int fd = createTemporary(target, temporary);
    if (fd < 0) return errno;
    int error = writeAll(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) ::unlink(temporary.c_str());
    return error;
}

// What lies at `path`, links not followed: -1 nothing, else the st_mode type bits.
int typeAt(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & S_IFMT);
}

int checkedRename(const fs::path& from, const fs::path& to) {
    // rename() would put a file over an empty directory's name only on some systems; a
    // directory at the target is never replaced.
    if (typeAt(to) == S_IFDIR) return EISDIR;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void removeTree(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// One new file waiting under `from` to be renamed to `to`.
struct Placement {
    fs::path from;
    fs::path to;
};

// Renames every `from` over its `to`, all or nothing. The old file at each target stays
// reachable under a second name (a hard link) until every new file is in place, so a target is
// never missing while this runs; when one rename fails, the targets already replaced get their
// old files back and a target that did not exist is removed again. The `from` files are gone
// afterwards either way.
int placeAll(std::span<const Placement> placements, fs::path* failed) {
    struct Slot {
        fs::path backup;      // the old file's second name; empty when there was none
        bool moved = false;   // no hard links here: the old file was moved aside instead
        bool placed = false;
    };
    std::vector<Slot> slots(placements.size());
    const auto backOut = [&](std::size_t i, int error) {
        if (failed) *failed = placements[i].to;
        for (std::size_t k = 0; k < placements.size(); ++k) {
            const Slot& s = slots[k];
            const fs::path& to = placements[k].to;
            if (s.placed || s.moved) {
                if (!s.backup.empty()) {
                    ::rename(s.backup.c_str(), to.c_str());
                } else if (s.placed) {
                    ::unlink(to.c_str());
                }
            } else if (!s.backup.empty()) {
                ::unlink(s.backup.c_str());
            }
            if (!s.placed) ::unlink(placements[k].from.c_str());
        }
        return error;
    };
    for (std::size_t i = 0; i < placements.size(); ++i) {
        Slot& s = slots[i];
        const fs::path& to = placements[i].to;
        const int type = typeAt(to);
        if (type == S_IFDIR) return backOut(i, EISDIR);
        if (type != -1) {
            bool kept = false;
            for (int attempt = 0; attempt < kTemporaryAttempts && !kept; ++attempt) {
                s.backup = folderOf(to) / ("." + to.filename().string().substr(0, kTemporaryBaseBytes) + "." +
                                           randomSuffix() + ".old");
                if (::link(to.c_str(), s.backup.c_str()) == 0) {
                    kept = true;
                } else if (errno != EEXIST) {
                    break;
                }
            }
            if (!kept) {
                // A file system without hard links: the old file is moved aside, and the target
                // is missing for the moment until the new one is renamed in.
                fs::path aside;
                const int fd = createTemporary(to, aside);
                if (fd < 0) {
                    s.backup.clear();
                    return backOut(i, errno);
                }
                ::close(fd);
                if (::rename(to.c_str(), aside.c_str()) != 0) {
                    const int error = errno;
                    ::unlink(aside.c_str());
                    s.backup.clear();
                    return backOut(i, error);
                }
                s.backup = aside;
                s.moved = true;
            }
        }
        if (::rename(placements[i].from.c_str(), to.c_str()) != 0) return backOut(i, errno);
        s.placed = true;
    }
    for (const Slot& s : slots) {
        if (!s.backup.empty()) ::unlink(s.backup.c_str());
    }
    return 0;
}

}  // namespace

void resetIssueFiles() { issueFiles = IssueFiles{}; }

fs::path issuePath(std::string_view name) {
    return issueFiles.folder.empty() ? fs::path(name) : issueFiles.folder / fs::path(name);
}

std::string caseFoldedIssueName(std::string_view name) {
    if (issueFiles.inMemory) {
        for (const MemoryFile& f : issueFiles.memory) {
            if (f.name == name) return std::string(name);
        }
        std::vector<std::string> found;
        for (const MemoryFile& f : issueFiles.memory) {
            if (equalIgnoringAsciiCase(f.name, name)) found.push_back(f.name);
        }
        if (found.empty()) return std::string(name);
        return *std::min_element(found.begin(), found.end());
    }
    const fs::path path = issuePath(name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return std::string(name);
    const std::string text(name);
    const std::size_t slash = text.rfind('/');
    const std::string prefix = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? text : text.substr(slash + 1);
    const fs::path dir = folderOf(path);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return text;
    std::vector<std::string> found;
    while (const dirent* e = ::readdir(d)) {
        if (equalIgnoringAsciiCase(e->d_name, base)) found.emplace_back(e->d_name);
    }
    ::closedir(d);
    if (found.empty()) return text;
    return prefix + *std::min_element(found.begin(), found.end());
}

int openHostFile(const fs::path& path, ReadHandle& handle) {
    handle = ReadHandle{};
    // What lies there is judged before it is opened: opening a device can have effects of its
    // own (a tape rewinds, a watchdog starts), so only a regular file is ever opened.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) return errno;
    if (!S_ISREG(before.st_mode)) return S_ISDIR(before.st_mode) ? EISDIR : EINVAL;
    // O_NONBLOCK: a FIFO swapped in after the check would otherwise wait for a writer forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    // Back to blocking reads: a regular file never waits, and partial reads stay simple.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    handle.descriptor = fd;
    openDescriptors.push_back(fd);
    handle.size = static_cast<std::uint64_t>(st.st_size);
    handle.writable = (st.st_mode & S_IWUSR) != 0;
    return 0;
}

int openIssueFile(std::string_view name, ReadHandle& handle) {
    handle = ReadHandle{};
    if (issueFiles.inMemory) {
        const std::string actual = caseFoldedIssueName(name);
        for (const MemoryFile& f : issueFiles.memory) {
            if (f.name == actual) {
                handle.memory = &f;
                handle.size = f.bytes.size();
                handle.writable = !f.readOnly;
                return 0;
            }
        }
        return name.find('/') != std::string_view::npos ? ENOTDIR : ENOENT;
    }
    int error = openHostFile(issuePath(name), handle);
    if (error == ENOENT) {
        const std::string other = caseFoldedIssueName(name);
        if (other != name) {
            error = openHostFile(issuePath(other), handle);
        } else if (const fs::path parent = issuePath(name).parent_path(); !parent.empty()) {
            // A missing folder part is a missing path, not a missing file.
            struct stat st {};
            if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) error = ENOTDIR;
        }
    }
    return error;
}

std::int64_t readAt(const ReadHandle& handle, std::uint64_t offset, std::span<std::uint8_t> buffer, int& error) {
    error = 0;
    if (handle.memory != nullptr) {
        const auto& bytes = handle.memory->bytes;
        if (offset >= bytes.size()) return 0;
        const std::size_t n = std::min<std::size_t>(buffer.size(), bytes.size() - static_cast<std::size_t>(offset));
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer.begin());
        return static_cast<std::int64_t>(n);
    }
    if (handle.descriptor < 0) {
        error = EBADF;
        return -1;
    }
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::pread(handle.descriptor, buffer.data() + done, buffer.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

int closeHandle(ReadHandle& handle) {
    int error = 0;
    if (handle.descriptor >= 0) {
        std::erase(openDescriptors, handle.descriptor);
        if (::close(handle.descriptor) != 0) error = errno;
    }
    handle = ReadHandle{};
    return error;
}

std::size_t openHostFileCount() { return openDescriptors.size(); }

void closeLeftHandles() {
    for (const int fd : openDescriptors) ::close(fd);
    openDescriptors.clear();
}

std::vector<std::string> listIssueFolder() {
    std::vector<std::string> names;
    if (issueFiles.inMemory) {
        for (const MemoryFile& f : issueFiles.memory) {
            if (!f.name.empty() && f.name[0] != '.') names.push_back(f.name);
        }
        return names;
    }
    std::error_code error;
    const fs::path dir = issueFiles.folder.empty() ? fs::path(".") : issueFiles.folder;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        names.push_back(name);
    }
    return names;
}

bool issueFolderWritable() {
    if (issueFiles.inMemory) return false;
    const fs::path dir = issueFiles.folder.empty() ? fs::path(".") : issueFiles.folder;
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

namespace {

// The rest of a whole-file read once `handle` is open: the size judged first, then one read.
int readWholeOpenFile(ReadHandle& handle, std::uint64_t maxBytes, std::vector<std::uint8_t>& out) {
    if (handle.size > maxBytes) {
        closeHandle(handle);
        return EFBIG;
    }
    out.assign(static_cast<std::size_t>(handle.size), 0);
    int error = 0;
    const std::int64_t got = readAt(handle, 0, out, error);
    closeHandle(handle);
    if (got < 0) return error;
    // A file that shrank while it was read gives what it held.
    out.resize(static_cast<std::size_t>(got));
    return 0;
}

}  // namespace

int readWholeFile(const fs::path& path, std::uint64_t maxBytes, std::vector<std::uint8_t>& out) {
    ReadHandle handle;
    if (const int error = openHostFile(path, handle); error != 0) return error;
    return readWholeOpenFile(handle, maxBytes, out);
}

int readWholeIssueFile(std::string_view name, std::uint64_t maxBytes, std::vector<std::uint8_t>& out) {
    ReadHandle handle;
    if (const int error = openIssueFile(name, handle); error != 0) return error;
    return readWholeOpenFile(handle, maxBytes, out);
}

int listHostFolder(const fs::path& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    DIR* d = ::opendir(folder.c_str());
    if (!d) return errno;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        FolderEntry entry;
        entry.name = std::string(name);
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISREG(st.st_mode)) entry.kind = FolderEntry::Kind::File;
            if (S_ISDIR(st.st_mode)) entry.kind = FolderEntry::Kind::Folder;
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(d);
    return 0;
}

int writeFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes) {
    if (typeAt(path) == S_IFDIR) return EISDIR;
    fs::path temporary;
    if (const int error = writeTemporary(path, bytes, temporary); error != 0) return error;
    const int error = checkedRename(temporary, path);
    if (error != 0) ::unlink(temporary.c_str());
    return error;
}

int writeFilesAtomically(std::span<const PendingFile> files, fs::path* failed) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (std::size_t k = 0; k < i; ++k) {
            if (files[k].path.lexically_normal() == files[i].path.lexically_normal()) {
                if (failed) *failed = files[i].path;
                return EINVAL;  // one file twice: which bytes were meant is unknown
            }
        }
    }
    std::vector<fs::path> temporaries(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        int error = typeAt(files[i].path) == S_IFDIR ? EISDIR : 0;
        if (error == 0) error = writeTemporary(files[i].path, files[i].bytes, temporaries[i]);
        if (error != 0) {
            if (failed) *failed = files[i].path;
            for (std::size_t k = 0; k < i; ++k) ::unlink(temporaries[k].c_str());
            return error;
        }
    }
    std::vector<Placement> placements;
    for (std::size_t i = 0; i < files.size(); ++i) placements.push_back({temporaries[i], files[i].path});
    return placeAll(placements, failed);
}

int writeNewFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
    fs::path temporary;
    if (const int error = writeTemporary(path, bytes, temporary); error != 0) return error;
    // link() never replaces what is there, a dangling link included.
    int error = ::link(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
    if (error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == EMLINK) {
        // No hard links on this file system: the name is taken by an exclusive create instead
        // (the new file is then whole only once the write ends).
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
        if (fd < 0) {
            error = errno;
        } else {
            error = writeAll(fd, bytes);
            if (::close(fd) != 0 && error == 0) error = errno;
            if (error != 0) ::unlink(path.c_str());
        }
    }
    ::unlink(temporary.c_str());
    return error;
}

int openWriteStream(const fs::path& path, WriteStream& stream) {
    stream = WriteStream{};
    if (typeAt(path) == S_IFDIR) return EISDIR;
    fs::path temporary;
    const int fd = createTemporary(path, temporary);
    if (fd < 0) return errno;
    // In place at once: the new empty file takes the name (a link there is replaced, not
    // followed), and the writes that follow land in it through the descriptor.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return error;
    }
    stream.descriptor = fd;
    stream.path = path;
    return 0;
}

int writeStreamAt(WriteStream& stream, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (stream.descriptor < 0) return EBADF;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(stream.descriptor, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int closeWriteStream(WriteStream& stream) {
    if (stream.descriptor < 0) return 0;
    int error = ::fsync(stream.descriptor) == 0 ? 0 : errno;
    if (::close(stream.descriptor) != 0 && error == 0) error = errno;
    stream = WriteStream{};
    return error;
}

int beginStagedFolder(const fs::path& target, StagedFolder& folder) {
    folder.target = target;
    fs::path base = target;
    if (base.filename().empty()) base = base.parent_path();
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        const fs::path staging =
            folderOf(base) / ("." + base.filename().string().substr(0, kTemporaryBaseBytes) + "." + randomSuffix() + ".tmp");
        if (::mkdir(staging.c_str(), kStagingMode) == 0) {
            folder.staging = staging;
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

int writeStagedFile(StagedFolder& folder, std::string_view relativeName, std::span<const std::uint8_t> bytes) {
    if (folder.staging.empty()) return EINVAL;
    fs::path at = folder.staging;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = relativeName.find('/', start);
        const std::string_view part = relativeName.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!isSafeFileName(part)) return EINVAL;
        at /= fs::path(std::string(part));
        if (slash == std::string_view::npos) break;
        if (::mkdir(at.c_str(), kFolderMode) != 0 && errno != EEXIST) return errno;
        if (typeAt(at) != S_IFDIR) return ENOTDIR;
        start = slash + 1;
    }
    // Inside a folder this program made alone, an exclusive create of the name itself is enough.
    const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0) return errno;
    int error = writeAll(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

int commitStagedFolder(StagedFolder& folder) {
    if (folder.staging.empty()) return EINVAL;
    const int type = typeAt(folder.target);
    if (type != -1 && type != S_IFDIR) return EEXIST;
    if (::chmod(folder.staging.c_str(), kFolderMode & ~currentUmask()) != 0) return errno;
    // rename() puts a folder over an empty folder in one step and refuses a non-empty one.
    if (::rename(folder.staging.c_str(), folder.target.c_str()) != 0) {
        const int error = errno;
        ::chmod(folder.staging.c_str(), kStagingMode);
        return error == EEXIST ? ENOTEMPTY : error;
    }
    folder.staging.clear();
    return 0;
}

int mergeStagedFolder(StagedFolder& folder, fs::path* failed) {
    if (folder.staging.empty()) return EINVAL;
    if (typeAt(folder.target) != S_IFDIR) return ENOTDIR;
    std::vector<Placement> placements;
    DIR* d = ::opendir(folder.staging.c_str());
    if (!d) return errno;
    int error = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const fs::path from = folder.staging / name;
        if (typeAt(from) != S_IFREG) {
            error = EISDIR;  // only a flat folder of files is merged
            if (failed) *failed = folder.target / name;
            break;
        }
        placements.push_back({from, folder.target / name});
    }
    ::closedir(d);
    if (error == 0) {
        std::sort(placements.begin(), placements.end(),
                  [](const Placement& a, const Placement& b) { return a.to < b.to; });
        error = placeAll(placements, failed);
    }
    if (error == 0) abandonStagedFolder(folder);
    return error;
}

void abandonStagedFolder(StagedFolder& folder) {
    if (!folder.staging.empty()) removeTree(folder.staging);
    folder.staging.clear();
}

int createFolders(const fs::path& folder) {
    fs::path built;
    for (const fs::path& part : folder) {
        built /= part;
        if (part == "/" || part.empty()) continue;
        if (::mkdir(built.c_str(), kStagingMode) == 0) continue;
        if (errno != EEXIST) return errno;
        struct stat st {};
        if (::stat(built.c_str(), &st) != 0) return errno;
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    }
    return 0;
}

bool isSafeFileName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameBytes || name == "." || name == "..") return false;
    bool onlyDotsAndBlanks = true;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '/' || c == '\\') return false;
        if (c != '.' && c != ' ') onlyDotsAndBlanks = false;
    }
    return !onlyDotsAndBlanks;
}

fs::path configHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg);
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr && home[0] != '\0' ? home : ".") / ".config";
}

std::string errorText(int error) { return std::strerror(error); }

std::string printableName(std::string_view name, std::size_t maxBytes) {
    std::string out;
    const auto escape = [](unsigned char b) {
        char text[5];
        std::snprintf(text, sizeof text, "\\x%02X", b);
        return std::string(text);
    };
    std::size_t i = 0;
    while (i < name.size()) {
        const auto b = static_cast<unsigned char>(name[i]);
        std::string piece;
        std::size_t length = 1;
        if (b < 0x20 || b == 0x7F) {
            piece = escape(b);
        } else if (b < 0x80) {
            piece.assign(1, static_cast<char>(b));
        } else {
            // A whole, shortest-form UTF-8 sequence of a printable character passes; anything
            // else (a stray byte, an overlong form, a surrogate, a C1 control, which some
            // terminals obey as they do ESC) is escaped byte by byte.
            std::size_t next = i;
            const std::optional<char32_t> code = decodeUtf8(name, next);
            if (code && *code >= 0xA0) {
                length = next - i;
                piece.assign(name.substr(i, length));
            } else {
                piece = escape(b);
                length = 1;
            }
        }
        if (out.size() + piece.size() > maxBytes) {
            out += "...";
            return out;
        }
        out += piece;
        i += length;
    }
    return out;
}

}  // namespace kalmir::host
