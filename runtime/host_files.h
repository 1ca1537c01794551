#pragma once
// Host files: the one module outside platform/ that reads and writes files of the host.
//
// Reading. The reader's files (the issue archive, the module, the settings file, the music
// files its chooser lists) come from the issue folder: a folder on disk (by default the
// current one) or an in-memory copy of a folder found inside an archive file. Names are host
// names (UTF-8) relative to that folder. Opening never blocks and takes regular files only, so
// a FIFO or device planted under an issue name cannot hang or feed the reader.
//
// Writing. Every file kalmir writes goes through `writeFileAtomically` or one of the writers
// built on it: the bytes go to a new temporary file beside the target, created exclusively
// without following links, flushed, then renamed over the target. A planted link at the
// target or at a temporary name is never followed; a reader of the target sees the old file
// or the new one, whole. Several outputs go all or nothing (`writeFilesAtomically`), a folder
// of outputs is built beside its final place and renamed in (`StagedFolder`).
//
// Failures are reported as errno values (0 = success); callers turn them into their own
// messages or exit codes, `errorText` gives the system's wording.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kalmir::host {

// ---- the issue folder -------------------------------------------------------------------

struct MemoryFile {
    std::string name;                 // host name (UTF-8) inside the issue folder, no '/'
    std::vector<std::uint8_t> bytes;
    bool readOnly = true;
};

struct IssueFiles {
    std::filesystem::path folder;     // disk mode: the folder; empty = the current folder
    bool inMemory = false;            // the files below instead of the folder
    std::vector<MemoryFile> memory;
    std::filesystem::path archiveFile;  // in memory: the archive file the files come from
    std::string archiveFolder;        // and the folder inside it that holds them ("" its top)
    // The settings file's host path when it is not kept in the issue folder (an archive, a
    // read-only folder); empty: beside the issue, as KALMIR#1.CFG.
    std::filesystem::path settingsPath;
};

extern IssueFiles issueFiles;

// Back to the current folder on disk, no files in memory.
void resetIssueFiles();

// The host path of `name` in the issue folder, disk mode (for messages and for writers).
std::filesystem::path issuePath(std::string_view name);

// The name in the issue folder that `name` stands for: `name` itself when it exists (or when
// nothing fits), else the one entry whose name differs only in ASCII case (of several, the
// first in byte order). Files copied from FAT disks often arrive in another case.
std::string caseFoldedIssueName(std::string_view name);

// A read handle on a file of the issue folder (or on any host file, `openHostFile`).
struct ReadHandle {
    int descriptor = -1;
    const MemoryFile* memory = nullptr;
    std::uint64_t size = 0;
    bool writable = false;            // the owner may write it (DOS: no read-only attribute)
    bool open() const { return descriptor >= 0 || memory != nullptr; }
};

// Opens `name` of the issue folder for reading, taking the case-folded name when the exact one
// is missing. Returns 0 or the errno value: ENOENT, ENOTDIR (a folder part is not a folder),
// EISDIR for a directory, EINVAL for anything but a regular file (FIFO, device, socket).
int openIssueFile(std::string_view name, ReadHandle& handle);

// Opens a host path for reading under the same rules (no case folding). What lies at the path
// is judged (stat) before anything is opened, so a device is never opened at all.
int openHostFile(const std::filesystem::path& path, ReadHandle& handle);

// Reads up to buffer.size() bytes at `offset`; returns how many were read (0 at the end), or
// −1 with the errno value in `error`.
std::int64_t readAt(const ReadHandle& handle, std::uint64_t offset, std::span<std::uint8_t> buffer, int& error);

// Closes the handle (a closed one is left alone). Returns 0 or the errno value of close().
int closeHandle(ReadHandle& handle);

// How many host read handles are open, and closing them all: for tests and fuzz targets, whose
// readers may end the program in the middle of a read and leave a handle behind.
std::size_t openHostFileCount();
void closeLeftHandles();

// The names of the regular, not hidden files in the issue folder, in the folder's own order.
std::vector<std::string> listIssueFolder();

// True when the issue folder is on disk and a new file can be made in it.
bool issueFolderWritable();

// Reads a whole regular host file of at most `maxBytes` bytes into `out`. Returns 0 or the
// errno value: EFBIG when the file is larger (judged from its size before anything is read),
// EISDIR / EINVAL as for `openHostFile`.
int readWholeFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::vector<std::uint8_t>& out);

// The same for `name` of the issue folder (opened as `openIssueFile` does).
int readWholeIssueFile(std::string_view name, std::uint64_t maxBytes, std::vector<std::uint8_t>& out);

// One entry of a host folder, links not followed: a link is `Other`, whatever it points to.
struct FolderEntry {
    enum class Kind { File, Folder, Other };
    std::string name;
    Kind kind = Kind::Other;
};

// The entries of a host folder but "." and "..", in the folder's own order. Returns 0 or the
// errno value of opening it.
int listHostFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries);

// ---- writing ------------------------------------------------------------------------------

// Writes `bytes` to `path` through a new temporary file in the same folder, flushed and renamed
// over `path`. An existing link at `path` is replaced, not followed; a directory there fails
// with EISDIR and is left as it is. Returns 0 or the errno value.
int writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

struct PendingFile {
    std::filesystem::path path;
    std::vector<std::uint8_t> bytes;
};

// Writes every file or none: all temporaries are written first; then each target is renamed
// into place while its old file stays reachable under a second name (a hard link; where the
// file system has none, the old file is moved aside), and when one rename fails the targets
// already replaced get their old files back (a target that did not exist is removed again).
// EINVAL when one path is given twice. `failed` names the file that failed.
int writeFilesAtomically(std::span<const PendingFile> files, std::filesystem::path* failed = nullptr);

// Writes `bytes` as a new file `path`, never replacing anything there: EEXIST when the name is
// taken (by a file, a link or anything else). For names with a counter, such as screenshots.
int writeNewFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// A file written while the program runs, such as a capture that grows: the name is claimed as
// `writeFileAtomically` claims it (a new file created exclusively, renamed over the name, a
// link there replaced and not followed), at once, so the file is in place from the start and
// every write lands in it. No all-or-nothing promise: a reader may see it growing.
struct WriteStream {
    int descriptor = -1;
    std::filesystem::path path;
    bool open() const { return descriptor >= 0; }
};

int openWriteStream(const std::filesystem::path& path, WriteStream& stream);

// Writes `bytes` at `offset` of the stream's file. Returns 0 or the errno value.
int writeStreamAt(WriteStream& stream, std::uint64_t offset, std::span<const std::uint8_t> bytes);

// Flushes and closes the stream (a closed one is left alone). Returns 0 or the errno value.
int closeWriteStream(WriteStream& stream);

// A folder of outputs built beside its final place and renamed in at the end.
struct StagedFolder {
    std::filesystem::path target;     // where it goes
    std::filesystem::path staging;    // the temporary folder beside it, while it is being built
};

// Creates the temporary folder (exclusively, mode 0700 until it is committed).
int beginStagedFolder(const std::filesystem::path& target, StagedFolder& folder);

// Writes a file inside the staged folder. `relativeName` is one or more names joined by '/'; each
// must pass `isSafeFileName` (EINVAL otherwise); missing subfolders are created.
int writeStagedFile(StagedFolder& folder, std::string_view relativeName, std::span<const std::uint8_t> bytes);

// Puts the staged folder in place in one rename: the target must be missing or an empty folder
// (ENOTEMPTY otherwise, EEXIST for anything but a folder). On failure the staging folder stays;
// call `abandonStagedFolder` (or `mergeStagedFolder`).
int commitStagedFolder(StagedFolder& folder);

// Puts the files of a flat staged folder into the existing folder `target`, all or nothing as
// `writeFilesAtomically` does: each replaces the file of its name there, the other files of the
// target stay. The staging folder is gone after success; on failure call `abandonStagedFolder`.
int mergeStagedFolder(StagedFolder& folder, std::filesystem::path* failed = nullptr);

// Removes the staging folder and everything in it (after a failure).
void abandonStagedFolder(StagedFolder& folder);

// Creates `folder` and the folders above it that are missing (mode 0700, as a private
// settings folder should be). Returns 0, or the errno value; an existing folder is fine.
int createFolders(const std::filesystem::path& folder);

// ---- names and places ---------------------------------------------------------------------

// True when `name` can be used as one file name inside a folder: 1 to 255 bytes, not "." or
// "..", no '/', '\\', NUL or other control byte, and not made only of dots and blanks.
bool isSafeFileName(std::string_view name);

// $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute.
std::filesystem::path configHome();

// The system's text for an errno value.
std::string errorText(int error);

// `name` fit for a message or a terminal: control bytes (below 32, 127, the C1 controls
// U+0080..U+009F) and bytes that are not well-formed UTF-8 as \xHH; cut before `maxBytes`
// would be passed, with "..." after.
std::string printableName(std::string_view name, std::size_t maxBytes = 200);

}  // namespace kalmir::host
