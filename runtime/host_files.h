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
// of outputs is built in a staging folder and renamed into place, an existing empty folder kept
// as it is (`StagedFolder`). A character device, FIFO or socket (or a link to one) that the user
// named as an output is written into, never replaced (`SpecialTarget::WriteInto`).
// Temporary names start with ".kalmir-" and carry the writer's process id; the first write of a
// process into a folder removes those of processes that are gone, and finishes (rolls back) a
// replacement of several files that such a process left half done, from its journal.
//
// Failures are `HostError` values, translated from the system's error once, here; callers turn
// them into their own messages (`errorText`) or the original's exit codes (`openExitCode`,
// `writeExitCode`).
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kalmir::host {

enum class HostError : std::uint8_t {
    None,
    NotFound,      // no such file
    PathNotFound,  // a folder part missing or not a folder, too many links on the way
    NameTooLong,
    IsFolder,      // a folder where a file is expected
    NotRegular,    // a FIFO, device or socket where a regular file is expected (or a block device as an output)
    TooLarge,      // larger than the caller's limit, or than the file-size limit when writing
    Exists,        // the name is taken
    NotEmpty,      // a folder that holds files
    NoSpace,       // the disk or the quota is full
    Io,            // the device failed
    TooManyOpen,
    AccessDenied,
    ReadOnly,      // a read-only file system
    Invalid,       // a name that is no file name, one file named twice
    Other,
};

// The system's wording of an error, for messages.
std::string errorText(HostError error);

// The original's exit code for an error when a file is opened (2, 3, 4, 5) or written (101 for
// a full disk, an I/O error, a file-size limit; the opening code for the rest).
std::int16_t openExitCode(HostError error);
std::int16_t writeExitCode(HostError error);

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
// is missing. NotFound, PathNotFound (a folder part is not a folder), IsFolder for a directory,
// NotRegular for anything but a regular file (FIFO, device, socket).
HostError openIssueFile(std::string_view name, ReadHandle& handle);

// Opens a host path for reading under the same rules (no case folding). What lies at the path
// is judged (stat) before anything is opened, so a device is never opened at all.
HostError openHostFile(const std::filesystem::path& path, ReadHandle& handle);

// Reads up to buffer.size() bytes at `offset`; returns how many were read (0 at the end), or
// −1 with the error in `error`.
std::int64_t readAt(const ReadHandle& handle, std::uint64_t offset, std::span<std::uint8_t> buffer, HostError& error);

// Closes the handle (a closed one is left alone). Returns the error of close().
HostError closeHandle(ReadHandle& handle);

// How many host read handles are open, and closing them all: for tests and fuzz targets, whose
// readers may end the program in the middle of a read and leave a handle behind.
std::size_t openHostFileCount();
void closeLeftHandles();

// The names of the regular, not hidden files in the issue folder, in the folder's own order.
std::vector<std::string> listIssueFolder();

// True when the issue folder is on disk and a new file can be made in it.
bool issueFolderWritable();

// Reads a whole regular host file of at most `maxBytes` bytes into `out`. TooLarge when the
// file is larger (judged from its size before anything is read), IsFolder / NotRegular as for
// `openHostFile`.
HostError readWholeFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::vector<std::uint8_t>& out);

// The same for `name` of the issue folder (opened as `openIssueFile` does).
HostError readWholeIssueFile(std::string_view name, std::uint64_t maxBytes, std::vector<std::uint8_t>& out);

// One entry of a host folder, links not followed: a link is `Other`, whatever it points to.
struct FolderEntry {
    enum class Kind { File, Folder, Other };
    std::string name;
    Kind kind = Kind::Other;
};

// The entries of a host folder but "." and "..", in the folder's own order. Returns the error of opening it.
HostError listHostFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries);

// ---- writing ------------------------------------------------------------------------------

// What a writer does with a character device, FIFO or socket at the target, or a link to one.
// An output the user named (spptool -o, --wav, --shots) is written into, as cp does; a file the
// program keeps under its own name (the settings) is replaced: a FIFO planted there by an issue
// must not make the program wait for a reader.
enum class SpecialTarget { Replace, WriteInto };

// Writes `bytes` to `path` through a new temporary file in the same folder, flushed and renamed
// over `path`. An existing link at `path` is replaced, not followed. With WriteInto, a character
// device, FIFO or socket there (named directly or through a link) is opened and written into
// instead (NotRegular for a block device). A directory there fails with IsFolder and is left as
// it is.
HostError writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                              SpecialTarget special = SpecialTarget::Replace);

struct PendingFile {
    std::filesystem::path path;
    std::vector<std::uint8_t> bytes;
};

// Writes every file or none: all temporaries are written first; a journal beside the first
// target lists what is being replaced; then each target is renamed into place while its old
// file stays reachable under a second name (a hard link; where the file system has none, the
// old file is moved aside), and when one rename fails the targets already replaced get their
// old files back (a target that did not exist is removed again). A process killed half way is
// rolled back the same way by the next writer in that folder, from the journal. With WriteInto,
// special outputs among the targets are written into once the regular ones are in place.
// Invalid when one path is given twice. `failed` names the file that failed.
HostError writeFilesAtomically(std::span<const PendingFile> files, std::filesystem::path* failed = nullptr,
                               SpecialTarget special = SpecialTarget::Replace);

// Writes `bytes` as a new file `path`, never replacing anything there: Exists when the name is
// taken (by a file, a link or anything else). For names with a counter, such as screenshots.
HostError writeNewFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// A file written while the program runs, such as a capture that grows: the name is claimed as
// `writeFileAtomically` claims it (a new file created exclusively, renamed over the name, a
// link there replaced and not followed), at once, so the file is in place from the start and
// every write lands in it. No all-or-nothing promise: a reader may see it growing. With
// WriteInto, a special output is opened and written in order (`sequential`): a write behind what
// was written (a header written again) is left out, as such an output cannot seek.
struct WriteStream {
    int descriptor = -1;
    std::filesystem::path path;
    bool sequential = false;
    std::uint64_t written = 0;        // sequential: bytes passed on so far
    bool open() const { return descriptor >= 0; }
};

HostError openWriteStream(const std::filesystem::path& path, WriteStream& stream,
                          SpecialTarget special = SpecialTarget::Replace);

// Writes `bytes` at `offset` of the stream's file.
HostError writeStreamAt(WriteStream& stream, std::uint64_t offset, std::span<const std::uint8_t> bytes);

// Flushes and closes the stream (a closed one is left alone).
HostError closeWriteStream(WriteStream& stream);

// A folder of outputs built in a hidden staging folder and renamed into place at the end. A
// missing target: the staging folder is made beside it and becomes it in one rename. An existing
// empty folder is kept (its mode, owner, ACL): the staging folder is made inside it and its
// entries are renamed into it, all or nothing (journaled as `writeFilesAtomically`).
struct StagedFolder {
    std::filesystem::path target;     // where it goes
    std::filesystem::path staging;    // the temporary folder, while it is being built
    bool inside = false;              // staging inside the existing target
};

// Creates the staging folder (exclusively, mode 0700 until it is committed). NotEmpty when the
// target is a folder with entries and `intoFull` is false; Exists when it is something else
// than a folder. Stale work of gone processes (beside and inside the target) is removed first.
HostError beginStagedFolder(const std::filesystem::path& target, StagedFolder& folder, bool intoFull = false);

// Writes a file inside the staged folder. `relativeName` is one or more names joined by '/'; each
// must pass `isSafeFileName` (Invalid otherwise); missing subfolders are created.
HostError writeStagedFile(StagedFolder& folder, std::string_view relativeName, std::span<const std::uint8_t> bytes);

// Puts the staged folder's entries in place: the target must be missing or hold nothing but the
// staging folder (NotEmpty otherwise, Exists for anything but a folder). On failure the staging
// folder stays; call `abandonStagedFolder` (or `mergeStagedFolder`).
HostError commitStagedFolder(StagedFolder& folder);

// Puts the files of a flat staged folder into the existing folder `target`, all or nothing as
// `writeFilesAtomically` does: each replaces the file of its name there, the other files of the
// target stay; `replaced` gets the names of the files that were there before. The staging
// folder is gone after success; on failure call `abandonStagedFolder`.
HostError mergeStagedFolder(StagedFolder& folder, std::filesystem::path* failed = nullptr,
                            std::vector<std::string>* replaced = nullptr);

// Removes the staging folder and everything in it (after a failure).
void abandonStagedFolder(StagedFolder& folder);

// Creates `folder` and the folders above it that are missing (mode 0700, as a private
// settings folder should be). An existing folder is fine.
HostError createFolders(const std::filesystem::path& folder);

// Standard input read whole, up to `maxBytes` (TooLarge past it), and bytes written to standard
// output (flushed): for the tools' "-".
HostError readStandardInput(std::uint64_t maxBytes, std::vector<std::uint8_t>& out);
HostError writeStandardOutput(std::span<const std::uint8_t> bytes);

// Removes what writers of processes that are gone left in `folder`: temporaries, staging
// folders, old files kept during a replacement, after finishing (rolling back) a replacement
// whose journal is still there. Only entries of this user with the ".kalmir-" prefix are
// touched. Every writer does it once per process and folder before it writes there.
void removeStaleWork(const std::filesystem::path& folder);

// The file-size limit signal ignored, so that passing the limit is an ordinary write error
// (TooLarge). Every writer does it before it writes.
void ignoreFileSizeSignal();

// ---- names and places ---------------------------------------------------------------------

// True when `name` can be used as one file name inside a folder: 1 to 255 bytes, not "." or
// "..", no '/', '\\', NUL or other control byte, and not made only of dots and blanks.
bool isSafeFileName(std::string_view name);

// $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute.
std::filesystem::path configHome();

// kalmir's own configuration folder, configHome()/kalmir.
std::filesystem::path configFolder();

// Creates the configuration folder when it is missing (mode 0700, the folders above it too).
HostError createConfigFolder();

// `name` fit for a message or a terminal: control bytes (below 32, 127, the C1 controls
// U+0080..U+009F) and bytes that are not well-formed UTF-8 as \xHH; cut before `maxBytes`
// would be passed, with "..." after.
std::string printableName(std::string_view name, std::size_t maxBytes = 200);

}  // namespace kalmir::host
