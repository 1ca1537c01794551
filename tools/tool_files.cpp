#include "tools/tool_files.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "runtime/host_files.h"

namespace kalmir::tools {
namespace {

std::string readProblem(const std::filesystem::path& path, host::HostError error, std::uint64_t maxBytes,
                        std::string_view what) {
    const std::string name = shownPath(path);
    switch (error) {
        case host::HostError::None: return {};
        case host::HostError::IsFolder: return "cannot read " + name + ": it is a folder";
        case host::HostError::NotRegular: return "cannot read " + name + ": not a regular file (a FIFO, device or socket)";
        case host::HostError::TooLarge: return tooLargeMessage(name, maxBytes, what);
        default: return "cannot open " + name + ": " + host::errorText(error);
    }
}

}  // namespace

std::string shownPath(const std::filesystem::path& path) { return host::printableName(path.string()); }

std::string terminalLine(std::string_view text) { return host::printableName(text, kMaxTerminalLineBytes); }

std::size_t shownWidth(std::string_view text) {
    std::size_t width = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;  // not a continuation byte
    }
    return width;
}

void printLine(std::FILE* stream, std::string_view text) { std::fprintf(stream, "%s\n", terminalLine(text).c_str()); }

void printLine(std::string_view text) { printLine(stdout, text); }

std::string writeProblem(host::HostError error) {
    switch (error) {
        case host::HostError::IsFolder: return "a folder is in the way";
        case host::HostError::NotRegular: return "not a regular file, a character device, FIFO or socket";
        default: return host::errorText(error);
    }
}

std::string tooLargeMessage(const std::string& name, std::uint64_t maxBytes, std::string_view what) {
    return "cannot read " + name + ": larger than " + std::string(what) + " can be (at most " +
           std::to_string(maxBytes) + " bytes)";
}

std::string sourceProblem(const std::filesystem::path& path, std::uint64_t maxBytes, std::string_view what,
                          std::uint64_t* size) {
    host::ReadHandle handle;
    host::HostError error = host::openHostFile(path, handle);
    if (size) *size = handle.size;
    if (error == host::HostError::None && handle.size > maxBytes) error = host::HostError::TooLarge;
    host::closeHandle(handle);
    return readProblem(path, error, maxBytes, what);
}

std::vector<std::uint8_t> readSourceFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                                         std::string_view what) {
    std::vector<std::uint8_t> bytes;
    const host::HostError error = host::readWholeFile(path, maxBytes, bytes);
    if (error != host::HostError::None) throw std::runtime_error(readProblem(path, error, maxBytes, what));
    return bytes;
}

void writeOutputFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    if (path == "-") {
        writeStandardOutput(bytes);
        return;
    }
    const host::HostError error = host::writeFileAtomically(path, bytes, host::SpecialTarget::WriteInto);
    if (error != host::HostError::None) throw std::runtime_error("cannot write " + shownPath(path) + ": " + writeProblem(error));
}

void writeOutputFiles(std::span<const OutputFile> files) {
    std::vector<host::PendingFile> pending;
    pending.reserve(files.size());
    for (const OutputFile& f : files) pending.push_back({f.path, f.bytes});
    std::filesystem::path failed;
    const host::HostError error = host::writeFilesAtomically(pending, &failed, host::SpecialTarget::WriteInto);
    if (error == host::HostError::None) return;
    const std::string why = error == host::HostError::Invalid ? "named twice" : writeProblem(error);
    throw std::runtime_error("cannot write " + shownPath(failed) + ": " + why +
                             (files.size() > 1 ? " (nothing was written)" : ""));
}

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path, std::uint64_t maxBytes) {
    return readSourceFile(path, maxBytes, "a resource file");
}

void writeStandardOutput(std::span<const std::uint8_t> bytes) {
    if (const host::HostError error = host::writeStandardOutput(bytes); error != host::HostError::None)
        throw std::runtime_error("standard output: cannot write (" + host::errorText(error) + ")");
}

}  // namespace kalmir::tools
