#include "runtime/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <set>

#include "runtime/exit.h"

#include "runtime/codepage.h"

namespace kalmir::host {

IssueFiles issueFiles;

namespace fs = std::filesystem;

namespace {

// ---- errors ---------------------------------------------------------------------------------

// The system's errors, translated once: everything above this file sees HostError only.
struct ErrnoMeaning {
    int code;
    HostError error;
};

constexpr std::array kErrnoMeanings{
    ErrnoMeaning{ENOENT, HostError::NotFound},      ErrnoMeaning{ENOTDIR, HostError::PathNotFound},
    ErrnoMeaning{ELOOP, HostError::PathNotFound},   ErrnoMeaning{ENAMETOOLONG, HostError::NameTooLong},
    ErrnoMeaning{EISDIR, HostError::IsFolder},      ErrnoMeaning{ENXIO, HostError::NotRegular},
    ErrnoMeaning{ENODEV, HostError::NotRegular},    ErrnoMeaning{EFBIG, HostError::TooLarge},
    ErrnoMeaning{EEXIST, HostError::Exists},        ErrnoMeaning{ENOTEMPTY, HostError::NotEmpty},
    ErrnoMeaning{ENOSPC, HostError::NoSpace},       ErrnoMeaning{EDQUOT, HostError::NoSpace},
    ErrnoMeaning{EIO, HostError::Io},               ErrnoMeaning{EMFILE, HostError::TooManyOpen},
    ErrnoMeaning{ENFILE, HostError::TooManyOpen},   ErrnoMeaning{EACCES, HostError::AccessDenied},
    ErrnoMeaning{EPERM, HostError::AccessDenied},   ErrnoMeaning{EROFS, HostError::ReadOnly},
    ErrnoMeaning{EINVAL, HostError::Invalid},
};

HostError fromErrno(int code) {
    if (code == 0) return HostError::None;
    for (const ErrnoMeaning& m : kErrnoMeanings) {
        if (m.code == code) return m.error;
    }
    return HostError::Other;
}

// What each error means to a user and to the original: the DOS code of an open that failed so
// (2 file not found, 3 path not found, 4 too many open files, 5 access denied) and of a write
// (101 for a disk that failed or is full, else the opening code).
struct ErrorFacts {
    HostError error;
    const char* text;
    std::int16_t openCode;
    std::int16_t writeCode;
};

constexpr std::int16_t kExitTooManyOpenFiles = 4;

constexpr std::array kErrorFacts{
    ErrorFacts{HostError::None, "no error", kExitOrderly, kExitOrderly},
    ErrorFacts{HostError::NotFound, "No such file or directory", kExitFileNotFound, kExitFileNotFound},
    ErrorFacts{HostError::PathNotFound, "Not a directory", kExitPathNotFound, kExitPathNotFound},
    ErrorFacts{HostError::NameTooLong, "File name too long", kExitPathNotFound, kExitPathNotFound},
    ErrorFacts{HostError::IsFolder, "Is a directory", kExitAccessDenied, kExitAccessDenied},
    ErrorFacts{HostError::NotRegular, "Not a regular file", kExitAccessDenied, kExitAccessDenied},
    ErrorFacts{HostError::TooLarge, "File too large", kExitAccessDenied, kExitWriteError},
    ErrorFacts{HostError::Exists, "File exists", kExitAccessDenied, kExitAccessDenied},
    ErrorFacts{HostError::NotEmpty, "Directory not empty", kExitAccessDenied, kExitAccessDenied},
    ErrorFacts{HostError::NoSpace, "No space left on device", kExitAccessDenied, kExitWriteError},
    ErrorFacts{HostError::Io, "Input/output error", kExitAccessDenied, kExitWriteError},
    ErrorFacts{HostError::TooManyOpen, "Too many open files", kExitTooManyOpenFiles, kExitTooManyOpenFiles},
    ErrorFacts{HostError::AccessDenied, "Permission denied", kExitAccessDenied, kExitAccessDenied},
    ErrorFacts{HostError::ReadOnly, "Read-only file system", kExitAccessDenied, kExitAccessDenied},
    ErrorFacts{HostError::Invalid, "Invalid argument", kExitAccessDenied, kExitAccessDenied},
    ErrorFacts{HostError::Other, "Unexpected system error", kExitAccessDenied, kExitAccessDenied},
};

const ErrorFacts& factsOf(HostError error) {
    for (const ErrorFacts& f : kErrorFacts) {
        if (f.error == error) return f;
    }
    return kErrorFacts.back();
}

// ---- names ----------------------------------------------------------------------------------

// The descriptors of the read handles now open, so that the handles a halted reader let go can
// be closed (tests and fuzz targets run many readers in one process).
std::vector<int> openDescriptors;

constexpr int kTemporaryAttempts = 100;
constexpr mode_t kFileMode = 0644;   // less the umask, as any program's new file
constexpr mode_t kStagingMode = 0700;
constexpr mode_t kFolderMode = 0777; // less the umask
// Every name a writer makes for its work starts so, followed by its process id and '-'.
constexpr std::string_view kWorkPrefix = ".kalmir-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kOldSuffix = ".old";
constexpr std::string_view kStagingSuffix = ".stage";
constexpr std::string_view kJournalSuffix = ".journal";
constexpr std::string_view kJournalHead = "kalmir journal 1\n";
constexpr std::size_t kMaxJournalBytes = 1 << 20;
// A work name keeps this much of its target's name, so that ".kalmir-PID-<16 hex>-NAME.journal"
// stays within the 255 bytes a name may have wherever the target's own name fits.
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

// ".kalmir-PID-RANDOM-BASE" + suffix, in `folder`.
fs::path workName(const fs::path& folder, std::string_view base, std::string_view suffix) {
    std::string name(kWorkPrefix);
    name += std::to_string(::getpid()) + "-" + randomSuffix();
    if (!base.empty()) name += "-" + std::string(base.substr(0, kTemporaryBaseBytes));
    name += suffix;
    return folder / name;
}

std::string baseOf(const fs::path& target) {
    fs::path base = target;
    if (base.filename().empty()) base = base.parent_path();
    return base.filename().string();
}

// The process id a work name carries, or 0 when `name` is not one.
long workOwner(std::string_view name) {
    if (!name.starts_with(kWorkPrefix)) return 0;
    name.remove_prefix(kWorkPrefix.size());
    long pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-') return 0;
    return pid > 0 ? pid : 0;
}

bool processAlive(long pid) {
    if (pid == ::getpid()) return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void fsyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// ---- what lies at a name --------------------------------------------------------------------

// What lies at `path`, links not followed: -1 nothing, else the st_mode type bits.
int typeAt(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & S_IFMT);
}

enum class OutputKind { Replace, Folder, Special, Refused };

// How an output name is written: a regular file, a link to one, a dangling link or nothing is
// replaced; a character device, FIFO or socket (or a link to one) is written into; a block
// device is refused (written into, it would be a disk's sectors); a folder stays. Without
// WriteInto everything but a folder is replaced.
OutputKind outputKind(const fs::path& path, SpecialTarget special) {
    if (typeAt(path) == S_IFDIR) return OutputKind::Folder;
    if (special == SpecialTarget::Replace) return OutputKind::Replace;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return OutputKind::Replace;
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return OutputKind::Special;
    if (S_ISBLK(st.st_mode)) return OutputKind::Refused;
    return OutputKind::Replace;
}

// ---- writing descriptors --------------------------------------------------------------------

void removeStaleWorkOnce(const fs::path& folder);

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

// A descriptor for writing into a special output: a device or FIFO opened (a FIFO waits for its
// reader, as it does for cp), a socket connected. −1 with errno set.
int openSpecial(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    if (S_ISSOCK(st.st_mode)) {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (path.native().size() >= sizeof address.sun_path) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(address.sun_path, path.c_str(), path.native().size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        return fd;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !(S_ISCHR(opened.st_mode) || S_ISFIFO(opened.st_mode))) {
        // Swapped for something else after the check: a regular file is never written in place.
        ::close(fd);
        errno = ENXIO;
        return -1;
    }
    return fd;
}

int writeSpecial(const fs::path& path, std::span<const std::uint8_t> bytes) {
    ignoreFileSizeSignal();
    const int fd = openSpecial(path);
    if (fd < 0) return errno;
    int error = writeAll(fd, bytes);
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

// Creates a new temporary file beside `target`, exclusively and without following a link;
// returns the descriptor or −1 with errno set.
int createTemporary(const fs::path& target, fs::path& temporary) {
    ignoreFileSizeSignal();
    removeStaleWorkOnce(folderOf(target));
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        temporary = workName(folderOf(target), target.filename().string(), kTemporarySuffix);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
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

void removeAny(const fs::path& path) {
    if (typeAt(path) == S_IFDIR) removeTree(path);
    else ::unlink(path.c_str());
}

// ---- replacing several names, with a journal ------------------------------------------------

// One new file (or folder) waiting under `from` to be renamed to `to`.
struct Placement {
    fs::path from;
    fs::path to;
};

// One line of a journal: the target, the new entry waiting for it, and the old file's second
// name while it is replaced (empty: there was no old file).
struct JournalEntry {
    fs::path target;
    fs::path incoming;
    fs::path backup;
    // Which files these are (device and inode): a roll-back moves or removes only the very files
    // the replacement made, never a file that merely has one of the names (a planted journal).
    std::string incomingId;
    std::string oldId;
};

// The device and inode of what lies at `path` (links not followed), or empty.
std::string identityOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + "." +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

void putField(std::string& out, const std::string& field) {
    out += std::to_string(field.size()) + ":" + field;
}

bool takeField(std::string_view& in, std::string& field) {
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(in.data(), in.data() + in.size(), length);
    if (error != std::errc() || end == in.data() + in.size() || *end != ':') return false;
    const std::size_t start = static_cast<std::size_t>(end - in.data()) + 1;
    if (length > in.size() - start) return false;
    field.assign(in.substr(start, length));
    in.remove_prefix(start + length);
    return true;
}

// `path` relative to `folder` (both made absolute), as the journal keeps it.
std::string relativeTo(const fs::path& folder, const fs::path& path) {
    std::error_code ec;
    return fs::absolute(path, ec).lexically_normal().lexically_relative(fs::absolute(folder, ec).lexically_normal()).string();
}

// A journal's path back in `folder`; false for anything that would lead out of it.
bool insideFolder(const fs::path& folder, const std::string& relative, fs::path& path) {
    // A NUL would cut the name short in every system call: "sub/\0x" would name "sub/".
    if (relative.empty() || relative.find('\0') != std::string::npos) return false;
    const fs::path p(relative);
    if (p.is_absolute()) return false;
    for (const fs::path& part : p) {
        if (part == ".." || part == "." || part.empty()) return false;
    }
    path = folder / p;
    return true;
}

std::string journalText(const fs::path& folder, std::span<const JournalEntry> entries) {
    std::string text(kJournalHead);
    for (const JournalEntry& e : entries) {
        putField(text, relativeTo(folder, e.target));
        putField(text, relativeTo(folder, e.incoming));
        putField(text, e.backup.empty() ? std::string() : relativeTo(folder, e.backup));
        putField(text, e.incomingId);
        putField(text, e.oldId);
        text += '\n';
    }
    return text;
}

// The entries of a journal in `folder`. Every name must lie inside the folder: a journal is
// never a way to rename or remove files elsewhere.
bool parseJournal(const fs::path& folder, std::string_view text, std::vector<JournalEntry>& entries) {
    entries.clear();
    if (!text.starts_with(kJournalHead)) return false;
    text.remove_prefix(kJournalHead.size());
    while (!text.empty()) {
        std::string target, incoming, backup;
        JournalEntry e;
        if (!takeField(text, target) || !takeField(text, incoming) || !takeField(text, backup) ||
            !takeField(text, e.incomingId) || !takeField(text, e.oldId)) {
            return false;
        }
        if (text.empty() || text.front() != '\n') return false;
        text.remove_prefix(1);
        if (e.incomingId.empty() || (backup.empty() != e.oldId.empty())) return false;
        if (!insideFolder(folder, target, e.target) || !insideFolder(folder, incoming, e.incoming)) return false;
        if (!backup.empty() && !insideFolder(folder, backup, e.backup)) return false;
        entries.push_back(std::move(e));
    }
    return true;
}

// Writes the journal whole under its own name (through a temporary, so a journal is either
// complete or absent). 0 or errno.
int writeJournal(const fs::path& journal, std::span<const JournalEntry> entries) {
    const std::string text = journalText(folderOf(journal), entries);
    fs::path temporary;
    const int error = writeTemporary(journal, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), temporary);
    if (error != 0) return error;
    if (::rename(temporary.c_str(), journal.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(temporary.c_str());
        return renameError;
    }
    fsyncFolder(folderOf(journal));
    return 0;
}

// Puts every target back as it was before the replacement began: an old file comes back from
// its second name, a target that had none and received its new entry loses it again, new
// entries not yet placed are removed. Safe to run on any prefix of the work done.
void rollBack(std::span<const JournalEntry> entries) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const JournalEntry& e = *it;
        const bool placed = identityOf(e.target) == e.incomingId;
        if (!e.backup.empty()) {
            if (identityOf(e.backup) == e.oldId) {
                // A hard link of the file still in place: rename() leaves both names; the spare goes.
                ::rename(e.backup.c_str(), e.target.c_str());
                ::unlink(e.backup.c_str());
            }
        } else if (placed) {
            removeAny(e.target);
        }
        if (identityOf(e.incoming) == e.incomingId) removeAny(e.incoming);
    }
}

// For tests of the journal: KALMIR_TEST_KILL_AFTER_RENAMES=N ends the process with SIGKILL
// after the N-th rename of a replacement of several names, as a crash there would.
void crashPointForTests(int renamesDone) {
    const char* text = std::getenv("KALMIR_TEST_KILL_AFTER_RENAMES");
    if (text != nullptr && std::atoi(text) == renamesDone) ::kill(::getpid(), SIGKILL);
}

// Renames every `from` over its `to`, all or nothing. The old file at each target stays
// reachable under a second name (a hard link) until every new file is in place, so a target is
// never missing while this runs; when one rename fails, the targets already replaced get their
// old files back and a target that did not exist is removed again. A journal beside the first
// target says what is being done, so the next writer there can do the same after a crash. The
// `from` entries are gone afterwards either way.
int placeAll(std::span<const Placement> placements, fs::path* failed) {
    if (placements.empty()) return 0;
    std::vector<JournalEntry> entries(placements.size());
    for (std::size_t i = 0; i < placements.size(); ++i) {
        entries[i].target = placements[i].to;
        entries[i].incoming = placements[i].from;
        entries[i].incomingId = identityOf(placements[i].from);
        const int type = typeAt(placements[i].to);
        if (type == S_IFDIR) {
            if (failed) *failed = placements[i].to;
            for (const Placement& p : placements) removeAny(p.from);
            return EISDIR;
        }
        if (type != -1) {
            entries[i].backup = workName(folderOf(placements[i].to), placements[i].to.filename().string(), kOldSuffix);
            entries[i].oldId = identityOf(placements[i].to);
        }
    }
    if (placements.size() == 1) {
        // One name: a single rename is already all or nothing.
        const int error = checkedRename(placements[0].from, placements[0].to);
        if (error != 0) {
            if (failed) *failed = placements[0].to;
            removeAny(placements[0].from);
        }
        return error;
    }
    const fs::path journal = workName(folderOf(placements[0].to), {}, kJournalSuffix);
    const auto backOut = [&](std::size_t i, int error) {
        if (failed) *failed = placements[i].to;
        rollBack(entries);
        ::unlink(journal.c_str());
        return error;
    };
    if (const int error = writeJournal(journal, entries); error != 0) {
        for (JournalEntry& e : entries) e.backup.clear();  // nothing was moved yet
        if (failed) *failed = journal;
        for (const Placement& p : placements) removeAny(p.from);
        return error;
    }
    for (std::size_t i = 0; i < placements.size(); ++i) {
        const JournalEntry& e = entries[i];
        if (!e.backup.empty() && ::link(e.target.c_str(), e.backup.c_str()) != 0) {
            if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOTSUP && errno != EMLINK) return backOut(i, errno);
            // A file system without hard links: the old file is moved aside, and the target
            // is missing for the moment until the new one is renamed in.
            if (::rename(e.target.c_str(), e.backup.c_str()) != 0) return backOut(i, errno);
        }
        if (const int error = checkedRename(e.incoming, e.target); error != 0) return backOut(i, error);
        crashPointForTests(static_cast<int>(i) + 1);
    }
    // The replacement is done once the journal is gone; the old files' second names follow.
    fsyncFolder(folderOf(placements[0].to));
    ::unlink(journal.c_str());
    for (const JournalEntry& e : entries) {
        if (!e.backup.empty()) ::unlink(e.backup.c_str());
    }
    return 0;
}

// Rolls back the replacement a journal of a process that is gone describes, then removes it.
void recoverJournal(const fs::path& journal) {
    std::vector<std::uint8_t> bytes;
    if (readWholeFile(journal, kMaxJournalBytes, bytes) != HostError::None) return;
    std::vector<JournalEntry> entries;
    if (parseJournal(folderOf(journal), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), entries)) {
        rollBack(entries);
    }
    ::unlink(journal.c_str());
}

// The folders this process has already cleaned.
std::mutex sweptMutex;
std::set<std::string> sweptFolders;

// removeStaleWork, the first time this process writes into `folder`.
void removeStaleWorkOnce(const fs::path& folder) {
    std::error_code ec;
    const std::string key = fs::absolute(folder, ec).lexically_normal().string();
    {
        const std::lock_guard lock(sweptMutex);
        if (!sweptFolders.insert(key).second) return;
    }
    removeStaleWork(folder);
}

}  // namespace

std::string errorText(HostError error) { return factsOf(error).text; }
std::int16_t openExitCode(HostError error) { return factsOf(error).openCode; }
std::int16_t writeExitCode(HostError error) { return factsOf(error).writeCode; }

void ignoreFileSizeSignal() {
    static const bool ignored = [] {
        ::signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    (void)ignored;
}

void removeStaleWork(const fs::path& folder) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    std::vector<std::string> journals, others;
    const uid_t self = ::geteuid();
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        const long owner = workOwner(name);
        if (owner == 0 || processAlive(owner)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != self) continue;
        if (name.ends_with(kJournalSuffix) && S_ISREG(st.st_mode)) journals.emplace_back(name);
        else if (name.ends_with(kTemporarySuffix) || name.ends_with(kOldSuffix) || name.ends_with(kStagingSuffix)) others.emplace_back(name);
    }
    ::closedir(d);
    // Journals first: they need the old files and the new entries they name.
    for (const std::string& name : journals) recoverJournal(folder / name);
    for (const std::string& name : others) removeAny(folder / name);
}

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

HostError openHostFile(const fs::path& path, ReadHandle& handle) {
    handle = ReadHandle{};
    // What lies there is judged before it is opened: opening a device can have effects of its
    // own (a tape rewinds, a watchdog starts), so only a regular file is ever opened.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) return fromErrno(errno);
    if (!S_ISREG(before.st_mode)) return S_ISDIR(before.st_mode) ? HostError::IsFolder : HostError::NotRegular;
    // O_NONBLOCK: a FIFO swapped in after the check would otherwise wait for a writer forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fromErrno(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const HostError error = fromErrno(errno);
        ::close(fd);
        return error;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? HostError::IsFolder : HostError::NotRegular;
    }
    // Back to blocking reads: a regular file never waits, and partial reads stay simple.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    handle.descriptor = fd;
    openDescriptors.push_back(fd);
    handle.size = static_cast<std::uint64_t>(st.st_size);
    handle.writable = (st.st_mode & S_IWUSR) != 0;
    return HostError::None;
}

HostError openIssueFile(std::string_view name, ReadHandle& handle) {
    handle = ReadHandle{};
    if (issueFiles.inMemory) {
        const std::string actual = caseFoldedIssueName(name);
        for (const MemoryFile& f : issueFiles.memory) {
            if (f.name == actual) {
                handle.memory = &f;
                handle.size = f.bytes.size();
                handle.writable = !f.readOnly;
                return HostError::None;
            }
        }
        return name.find('/') != std::string_view::npos ? HostError::PathNotFound : HostError::NotFound;
    }
    HostError error = openHostFile(issuePath(name), handle);
    if (error == HostError::NotFound) {
        const std::string other = caseFoldedIssueName(name);
        if (other != name) {
            error = openHostFile(issuePath(other), handle);
        } else if (const fs::path parent = issuePath(name).parent_path(); !parent.empty()) {
            // A missing folder part is a missing path, not a missing file.
            struct stat st {};
            if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) error = HostError::PathNotFound;
        }
    }
    return error;
}

std::int64_t readAt(const ReadHandle& handle, std::uint64_t offset, std::span<std::uint8_t> buffer, HostError& error) {
    error = HostError::None;
    if (handle.memory != nullptr) {
        const auto& bytes = handle.memory->bytes;
        if (offset >= bytes.size()) return 0;
        const std::size_t n = std::min<std::size_t>(buffer.size(), bytes.size() - static_cast<std::size_t>(offset));
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer.begin());
        return static_cast<std::int64_t>(n);
    }
    if (handle.descriptor < 0) {
        error = HostError::Invalid;
        return -1;
    }
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::pread(handle.descriptor, buffer.data() + done, buffer.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = fromErrno(errno);
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

HostError closeHandle(ReadHandle& handle) {
    HostError error = HostError::None;
    if (handle.descriptor >= 0) {
        std::erase(openDescriptors, handle.descriptor);
        if (::close(handle.descriptor) != 0) error = fromErrno(errno);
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
HostError readWholeOpenFile(ReadHandle& handle, std::uint64_t maxBytes, std::vector<std::uint8_t>& out) {
    if (handle.size > maxBytes) {
        closeHandle(handle);
        return HostError::TooLarge;
    }
    out.assign(static_cast<std::size_t>(handle.size), 0);
    HostError error = HostError::None;
    const std::int64_t got = readAt(handle, 0, out, error);
    closeHandle(handle);
    if (got < 0) return error;
    // A file that shrank while it was read gives what it held.
    out.resize(static_cast<std::size_t>(got));
    return HostError::None;
}

}  // namespace

HostError readWholeFile(const fs::path& path, std::uint64_t maxBytes, std::vector<std::uint8_t>& out) {
    ReadHandle handle;
    if (const HostError error = openHostFile(path, handle); error != HostError::None) return error;
    return readWholeOpenFile(handle, maxBytes, out);
}

HostError readWholeIssueFile(std::string_view name, std::uint64_t maxBytes, std::vector<std::uint8_t>& out) {
    ReadHandle handle;
    if (const HostError error = openIssueFile(name, handle); error != HostError::None) return error;
    return readWholeOpenFile(handle, maxBytes, out);
}

HostError listHostFolder(const fs::path& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    DIR* d = ::opendir(folder.c_str());
    if (!d) return fromErrno(errno);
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
    return HostError::None;
}

HostError writeFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes, SpecialTarget special) {
    switch (outputKind(path, special)) {
        case OutputKind::Folder: return HostError::IsFolder;
        case OutputKind::Refused: return HostError::NotRegular;
        case OutputKind::Special: return fromErrno(writeSpecial(path, bytes));
        case OutputKind::Replace: break;
    }
    fs::path temporary;
    if (const int error = writeTemporary(path, bytes, temporary); error != 0) return fromErrno(error);
    const int error = checkedRename(temporary, path);
    if (error != 0) ::unlink(temporary.c_str());
    return fromErrno(error);
}

HostError writeFilesAtomically(std::span<const PendingFile> files, fs::path* failed, SpecialTarget special) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (std::size_t k = 0; k < i; ++k) {
            if (files[k].path.lexically_normal() == files[i].path.lexically_normal()) {
                if (failed) *failed = files[i].path;
                return HostError::Invalid;  // one file twice: which bytes were meant is unknown
            }
        }
    }
    std::vector<fs::path> temporaries(files.size());
    std::vector<std::size_t> intoSpecial;
    std::vector<Placement> placements;
    const auto dropTemporaries = [&] {
        for (const fs::path& t : temporaries) {
            if (!t.empty()) ::unlink(t.c_str());
        }
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        const OutputKind kind = outputKind(files[i].path, special);
        int error = kind == OutputKind::Folder ? EISDIR : 0;
        HostError refused = kind == OutputKind::Refused ? HostError::NotRegular : HostError::None;
        if (kind == OutputKind::Special) {
            intoSpecial.push_back(i);
            continue;
        }
        if (error == 0 && refused == HostError::None) error = writeTemporary(files[i].path, files[i].bytes, temporaries[i]);
        if (error != 0 || refused != HostError::None) {
            if (failed) *failed = files[i].path;
            if (error == 0) temporaries[i].clear();
            dropTemporaries();
            return refused != HostError::None ? refused : fromErrno(error);
        }
        placements.push_back({temporaries[i], files[i].path});
    }
    if (const int error = placeAll(placements, failed); error != 0) return fromErrno(error);
    // Special outputs cannot take part in the exchange: they are written once the files are in.
    for (const std::size_t i : intoSpecial) {
        if (const int error = writeSpecial(files[i].path, files[i].bytes); error != 0) {
            if (failed) *failed = files[i].path;
            return fromErrno(error);
        }
    }
    return HostError::None;
}

HostError writeNewFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
    fs::path temporary;
    if (const int error = writeTemporary(path, bytes, temporary); error != 0) return fromErrno(error);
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
    return fromErrno(error);
}

HostError openWriteStream(const fs::path& path, WriteStream& stream, SpecialTarget special) {
    stream = WriteStream{};
    switch (outputKind(path, special)) {
        case OutputKind::Folder: return HostError::IsFolder;
        case OutputKind::Refused: return HostError::NotRegular;
        case OutputKind::Special: {
            ignoreFileSizeSignal();
            const int fd = openSpecial(path);
            if (fd < 0) return fromErrno(errno);
            stream.descriptor = fd;
            stream.path = path;
            stream.sequential = true;
            return HostError::None;
        }
        case OutputKind::Replace: break;
    }
    fs::path temporary;
    const int fd = createTemporary(path, temporary);
    if (fd < 0) return fromErrno(errno);
    // In place at once: the new empty file takes the name (a link there is replaced, not
    // followed), and the writes that follow land in it through the descriptor.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return fromErrno(error);
    }
    stream.descriptor = fd;
    stream.path = path;
    return HostError::None;
}

HostError writeStreamAt(WriteStream& stream, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (stream.descriptor < 0) return HostError::Invalid;
    if (stream.sequential) {
        // Only what lies past the bytes passed on so far can still be written.
        if (offset + bytes.size() <= stream.written) return HostError::None;
        if (offset < stream.written) {
            bytes = bytes.subspan(static_cast<std::size_t>(stream.written - offset));
            offset = stream.written;
        }
        if (offset > stream.written) return HostError::Invalid;
        if (const int error = writeAll(stream.descriptor, bytes); error != 0) return fromErrno(error);
        stream.written += bytes.size();
        return HostError::None;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(stream.descriptor, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fromErrno(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return HostError::None;
}

HostError closeWriteStream(WriteStream& stream) {
    if (stream.descriptor < 0) return HostError::None;
    int error = stream.sequential || ::fsync(stream.descriptor) == 0 ? 0 : errno;
    if (::close(stream.descriptor) != 0 && error == 0) error = errno;
    stream = WriteStream{};
    return fromErrno(error);
}

namespace {

// True when `folder` holds nothing but `except` (an empty name: nothing at all).
bool holdsOnly(const fs::path& folder, const fs::path& except, int& error) {
    error = 0;
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
        error = errno;
        return false;
    }
    bool only = true;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == ".." || (!except.empty() && name == except.filename().string())) continue;
        only = false;
        break;
    }
    ::closedir(d);
    return only;
}

int makeStagingIn(const fs::path& parent, const std::string& base, fs::path& staging) {
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        const fs::path candidate = workName(parent, base, kStagingSuffix);
        if (::mkdir(candidate.c_str(), kStagingMode) == 0) {
            staging = candidate;
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

}  // namespace

HostError beginStagedFolder(const fs::path& target, StagedFolder& folder, bool intoFull) {
    folder = StagedFolder{};
    folder.target = target;
    ignoreFileSizeSignal();
    const fs::path parent = folderOf(fs::path(target).lexically_normal().filename().empty() ? target.parent_path() : target);
    removeStaleWorkOnce(parent);
    const int type = typeAt(target);
    if (type == -1) {
        return fromErrno(makeStagingIn(parent, baseOf(target), folder.staging));
    }
    if (type != S_IFDIR) return HostError::Exists;
    // An existing folder is kept as it is (mode, owner, ACL): the work is staged inside it.
    removeStaleWorkOnce(target);
    int error = 0;
    const bool empty = holdsOnly(target, {}, error);
    if (error != 0) return fromErrno(error);
    if (!empty && !intoFull) return HostError::NotEmpty;
    folder.inside = true;
    return fromErrno(makeStagingIn(target, baseOf(target), folder.staging));
}

HostError writeStagedFile(StagedFolder& folder, std::string_view relativeName, std::span<const std::uint8_t> bytes) {
    if (folder.staging.empty()) return HostError::Invalid;
    fs::path at = folder.staging;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = relativeName.find('/', start);
        const std::string_view part = relativeName.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!isSafeFileName(part)) return HostError::Invalid;
        at /= fs::path(std::string(part));
        if (slash == std::string_view::npos) break;
        if (::mkdir(at.c_str(), kFolderMode) != 0 && errno != EEXIST) return fromErrno(errno);
        if (typeAt(at) != S_IFDIR) return HostError::PathNotFound;
        start = slash + 1;
    }
    // Inside a folder this program made alone, an exclusive create of the name itself is enough.
    const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0) return fromErrno(errno);
    int error = writeAll(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    return fromErrno(error);
}

namespace {

// The entries of the staging folder as placements into the target, in name order. With `flat`,
// EISDIR for a folder among them.
int stagedPlacements(const StagedFolder& folder, bool flat, std::vector<Placement>& placements, fs::path* failed) {
    placements.clear();
    DIR* d = ::opendir(folder.staging.c_str());
    if (!d) return errno;
    int error = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const fs::path from = folder.staging / name;
        if (flat && typeAt(from) != S_IFREG) {
            error = EISDIR;  // only a flat folder of files is merged
            if (failed) *failed = folder.target / name;
            break;
        }
        placements.push_back({from, folder.target / name});
    }
    ::closedir(d);
    std::sort(placements.begin(), placements.end(), [](const Placement& a, const Placement& b) { return a.to < b.to; });
    return error;
}

}  // namespace

HostError commitStagedFolder(StagedFolder& folder) {
    if (folder.staging.empty()) return HostError::Invalid;
    const int type = typeAt(folder.target);
    if (!folder.inside) {
        if (type != -1 && type != S_IFDIR) return HostError::Exists;
        if (::chmod(folder.staging.c_str(), kFolderMode & ~currentUmask()) != 0) return fromErrno(errno);
        // rename() puts a folder over an empty folder in one step and refuses a non-empty one.
        if (::rename(folder.staging.c_str(), folder.target.c_str()) != 0) {
            const int error = errno;
            ::chmod(folder.staging.c_str(), kStagingMode);
            return error == EEXIST ? HostError::NotEmpty : fromErrno(error);
        }
        folder.staging.clear();
        return HostError::None;
    }
    if (type != S_IFDIR) return HostError::Exists;
    int error = 0;
    if (!holdsOnly(folder.target, folder.staging, error)) return error != 0 ? fromErrno(error) : HostError::NotEmpty;
    std::vector<Placement> placements;
    if ((error = stagedPlacements(folder, false, placements, nullptr)) != 0) return fromErrno(error);
    if ((error = placeAll(placements, nullptr)) != 0) return fromErrno(error);
    ::rmdir(folder.staging.c_str());
    folder.staging.clear();
    return HostError::None;
}

HostError mergeStagedFolder(StagedFolder& folder, fs::path* failed, std::vector<std::string>* replaced) {
    if (folder.staging.empty()) return HostError::Invalid;
    if (typeAt(folder.target) != S_IFDIR) return HostError::PathNotFound;
    std::vector<Placement> placements;
    if (const int error = stagedPlacements(folder, true, placements, failed); error != 0) return fromErrno(error);
    if (replaced) {
        replaced->clear();
        for (const Placement& p : placements) {
            if (typeAt(p.to) != -1) replaced->push_back(p.to.filename().string());
        }
    }
    const int error = placeAll(placements, failed);
    if (error == 0) abandonStagedFolder(folder);
    return fromErrno(error);
}

void abandonStagedFolder(StagedFolder& folder) {
    if (!folder.staging.empty()) removeTree(folder.staging);
    folder.staging.clear();
}

HostError readStandardInput(std::uint64_t maxBytes, std::vector<std::uint8_t>& out) {
    out.clear();
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fromErrno(errno);
        }
        if (n == 0) return HostError::None;
        if (static_cast<std::uint64_t>(n) > maxBytes - out.size()) return HostError::TooLarge;
        out.insert(out.end(), chunk, chunk + n);
    }
}

HostError writeStandardOutput(std::span<const std::uint8_t> bytes) {
    ignoreFileSizeSignal();
    if (std::fflush(stdout) != 0) return fromErrno(errno);
    return fromErrno(writeAll(STDOUT_FILENO, bytes));
}

HostError createFolders(const fs::path& folder) {
    fs::path built;
    for (const fs::path& part : folder) {
        built /= part;
        if (part == "/" || part.empty()) continue;
        if (::mkdir(built.c_str(), kStagingMode) == 0) continue;
        if (errno != EEXIST) return fromErrno(errno);
        struct stat st {};
        if (::stat(built.c_str(), &st) != 0) return fromErrno(errno);
        if (!S_ISDIR(st.st_mode)) return HostError::PathNotFound;
    }
    return HostError::None;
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

fs::path configFolder() { return configHome() / "kalmir"; }

HostError createConfigFolder() { return createFolders(configFolder()); }

fs::path configHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg);
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr && home[0] != '\0' ? home : ".") / ".config";
}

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
