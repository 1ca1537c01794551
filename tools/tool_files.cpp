/*
 * Turns the error numbers of the host file layer into one-line exceptions that name the file.
 * Reading and the check that only opens a source share one table of messages, so both word the
 * same problem alike. Writing goes through the host layer's atomic calls, except for the name "-",
 * which sends the bytes to standard output. No state is kept between calls.
 */
#include "tools/tool_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "runtime/host_files.h"

namespace kalmir::tools {
namespace {

// An empty result means no problem, which sourceProblem passes straight on to its caller. The name
// goes through shownPath first, so raw path bytes do not reach the message.
std::string readProblem(const std::filesystem::path& path, int error, std::uint64_t maxBytes, std::string_view what) {
    const std::string name = shownPath(path);
    switch (error) {
        case 0: return {};
        case EISDIR: return "cannot read " + name + ": it is a folder";
        case EINVAL: return "cannot read " + name + ": not a regular file (a FIFO, device or socket)";
        case EFBIG: return tooLargeMessage(name, maxBytes, what);
        default: return "cannot open " + name + ": " + host::errorText(error);
    }
}

}  // namespace

std::string shownPath(const std::filesystem::path& path) { return host::printableName(path.string()); }

std::string tooLargeMessage(const std::string& name, std::uint64_t maxBytes, std::string_view what) {
    return "cannot read " + name + ": larger than " + std::string(what) + " can be (at most " +
           std::to_string(maxBytes) + " bytes)";
}

std::string sourceProblem(const std::filesystem::path& path, std::uint64_t maxBytes, std::string_view what,
                          std::uint64_t* size) {
    host::ReadHandle handle;
    int error = host::openHostFile(path, handle);
    // Set before the limit test, so a file refused as too large reports its size too; only an
    // empty result tells that the source is usable.
    if (size) *size = handle.size;
    // A file of exactly maxBytes passes; one byte more is treated as EFBIG.
    if (error == 0 && handle.size > maxBytes) error = EFBIG;
    host::closeHandle(handle);
    return readProblem(path, error, maxBytes, what);
}

std::vector<std::uint8_t> readSourceFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                                         std::string_view what) {
    std::vector<std::uint8_t> bytes;
    const int error = host::readWholeFile(path, maxBytes, bytes);
    if (error != 0) throw std::runtime_error(readProblem(path, error, maxBytes, what));
    return bytes;
}

void writeOutputFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // Only the bare name counts: "./-" still writes a file called "-".
    if (path == "-") {
        writeStandardOutput(bytes);
        return;
    }
    const int error = host::writeFileAtomically(path, bytes);
    if (error == EISDIR) throw std::runtime_error("cannot write " + shownPath(path) + ": a folder is in the way");
    if (error != 0) throw std::runtime_error("cannot write " + shownPath(path) + ": " + host::errorText(error));
}

void writeOutputFiles(std::span<const OutputFile> files) {
    std::vector<host::PendingFile> pending;
    pending.reserve(files.size());
    for (const OutputFile& f : files) pending.push_back({f.path, f.bytes});
    std::filesystem::path failed;
    const int error = host::writeFilesAtomically(pending, &failed);
    if (error == 0) return;
    // EINVAL means a path listed twice here, not an irregular file as in readProblem.
    const std::string why = error == EISDIR ? "a folder is in the way" : error == EINVAL ? "named twice" : host::errorText(error);
    throw std::runtime_error("cannot write " + shownPath(failed) + ": " + why +
                             (files.size() > 1 ? " (nothing was written)" : ""));
}

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path, std::uint64_t maxBytes) {
    return readSourceFile(path, maxBytes, "a resource file");
}

void writeStandardOutput(std::span<const std::uint8_t> bytes) {
    // The flush belongs to the test because fwrite may only fill the buffer, and a full disk or
    // closed pipe then shows up on flushing. Empty output skips fwrite, as its data pointer may be
    // null.
    if ((!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) || std::fflush(stdout) != 0)
        throw std::runtime_error(std::string("standard output: cannot write (") + std::strerror(errno) + ")");
}

}  // namespace kalmir::tools
