// spptool list / extract / create / block: the issue archive and raw packed blocks.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/codepage.h"
#include "runtime/host_files.h"
#include "runtime/text.h"
#include "storage/archive_directory.h"
#include "storage/archive_writer.h"
#include "storage/pack.h"
#include "storage/unpack.h"
#include "storage/virtual_file.h"
#include "tools/kinds/image_codecs.h"
#include "tools/spptool/commands.h"
#include "tools/tool_files.h"

namespace kalmir::tools {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMaxBlockLength = 0xFFFF;  // the 16-bit length field of a packed chunk

// Reports every problem as a std::runtime_error. Being noreturn, it can end a branch that would
// otherwise have to return a value.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

Bytes readStandardInput(std::uint64_t maxBytes, std::string_view what) {
    Bytes data;
    const host::HostError error = host::readStandardInput(maxBytes, data);
    if (error == host::HostError::TooLarge) fail(tooLargeMessage("standard input", maxBytes, what));
    if (error != host::HostError::None) fail("cannot read standard input: " + host::errorText(error));
    return data;
}

// The bytes of `path`, or of standard input when it is empty or "-"; a file must be a regular
// one of at most `maxBytes` bytes (`what` names what it is for).
Bytes readInput(const std::string& path, std::uint64_t maxBytes = kMaxArchiveBytes, std::string_view what = "an archive") {
    if (path.empty() || path == "-") return readStandardInput(maxBytes, what);
    return readSourceFile(path, maxBytes, what);
}

// Writes to `path`, or to standard output when it is empty or "-".
// No -o, or "-": standard output.
void writeOutput(const std::string& path, std::span<const std::uint8_t> data) {
    // An empty path is turned into "-", so that a missing OUT argument and an explicit "-" take
    // the same route.
    writeOutputFile(path.empty() ? std::string("-") : path, data);
}

// Either returns a directory or throws with the archive's path in front of the reader's own
// reason, so callers need no check for a missing one.
ArchiveDirectory directoryOf(std::span<const std::uint8_t> image, const std::string& path) {
    ArchiveListing listing = readArchiveDirectory(image);
    if (!listing.directory) fail(shownPath(path) + ": " + listing.error);
    return std::move(*listing.directory);
}

// Why a member name cannot become a file inside the output folder, or empty when it can.
std::string unsafeFileName(const std::string& name) {
    // The specific reasons come first, so that the message tells the user what is wrong with the
    // name; the general host check at the end catches what is left.
    if (name.empty()) return "it is empty";
    // The backslash is refused on all hosts, as it separates folders on Windows.
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
        return "it has a directory part";
    }
    // Two dots are refused anywhere in the name, so A..B.TXT is turned down although it has no
    // parent-folder part.
    if (name == "." || name == ".." || name.find("..") != std::string::npos) return "it holds \"..\"";
    if (name.find('\0') != std::string::npos) return "it holds a NUL byte";
    if (!host::isSafeFileName(name)) return "it holds control bytes or only dots and blanks";
    return {};
}

// ---- list -------------------------------------------------------------------------------------

void listArchive(const std::string& path) {
    const Bytes image = readInput(path);
    const ArchiveDirectory dir = directoryOf(image, path);
    // Control bytes of a damaged name are shown escaped, never sent to the terminal; the column
    // after the names is as wide as the widest name as shown (at least 12 characters).
    std::vector<std::string> shownNames;
    std::size_t column = kMaxMemberName;
    for (const ArchiveEntry& e : dir.entries) {
        shownNames.push_back(terminalLine(cp852ToUtf8(e.name)));
        column = std::max(column, shownWidth(shownNames.back()));
    }
    for (std::size_t k = 0; k < dir.entries.size(); ++k) {
        const ArchiveEntry& e = dir.entries[k];
        std::string line = shownNames[k];
        for (std::size_t shown = shownWidth(line); shown < column; ++shown) line += ' ';
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, " %10u %10u  %04Xh", static_cast<unsigned>(e.offset),
                      static_cast<unsigned>(e.size), static_cast<unsigned>(e.attributes));
        line += numbers;
        if (e.nameLength > kMaxMemberName) {
            line += "  (name length " + std::to_string(e.nameLength) + ": never found)";
        }
        printLine(line);
    }
    std::printf("%u member%s\n", static_cast<unsigned>(dir.entries.size()), dir.entries.size() == 1 ? "" : "s");
    std::size_t outside = 0;
    for (const ArchiveEntry& e : dir.entries) {
        if (memberBytes(image, dir, e)) continue;
        ++outside;
        printLine(stderr, "spptool: warning: " + path + ": " + cp852ToUtf8(e.name) + " lies outside the archive (" +
                              std::to_string(e.size) + " bytes at " + std::to_string(e.offset) + ")");
    }
    if (outside > 0) fail(shownPath(path) + ": " + std::to_string(outside) + " of the members lie outside the archive: it is damaged");
}

// ---- extract ----------------------------------------------------------------------------------

void extractArchive(const std::string& path, const std::string& outDir, const std::vector<std::string>& names) {
    // Works in stages: choose entry indexes, check them, then write. The indexes refer to
    // dir.entries, and the member bytes are taken from image, so both have to live until the
    // outputs are built.
    const Bytes image = readInput(path);
    const ArchiveDirectory dir = directoryOf(image, path);

    // The entries to write: the named ones, or every entry the reader can reach (of names that
    // fold alike only the first).
    std::vector<std::size_t> chosen;
    if (names.empty()) {
        std::set<std::string> seen;
        for (std::size_t i = 0; i < dir.entries.size(); ++i) {
            const ArchiveEntry& e = dir.entries[i];
            // Names are compared in upper case, so Readme.txt after README.TXT is skipped. The
            // note counts entries from 1, while the loop counts from 0.
            if (!seen.insert(upperName(e.name)).second) {
                std::fprintf(stderr, "spptool: skipped entry %zu (%s): an earlier entry has the same name\n", i + 1,
                             host::printableName(cp852ToUtf8(e.name)).c_str());
                continue;
            }
            chosen.push_back(i);
        }
    } else {
        for (const std::string& name : names) {
            // Arguments arrive as UTF-8 but the directory holds code page 852 names. A name that
            // cannot be converted cannot match a member either, so it ends in the same "has no
            // member" error.
            const std::optional<std::string> wanted = utf8ToCp852(name);
            const std::optional<std::size_t> i = wanted ? findArchiveEntry(dir, *wanted) : std::nullopt;
            if (!i) fail(path + " has no member " + name);
            // The same index can be added twice, by repeating a name or by changing its case; the
            // set used before writing removes the repeat.
            chosen.push_back(*i);
        }
    }
    // "-o -": the one member named, to standard output.
    if (outDir == "-") {
        // Counts the names given, not the entries chosen: without names all entries are chosen,
        // even if that is just one. After this test chosen holds exactly one index, because an
        // unknown name has already thrown.
        if (names.size() != 1) fail("-o - writes one member to standard output: name exactly one");
        const auto bytes = memberBytes(image, dir, dir.entries[chosen.front()]);
        if (!bytes) fail("member " + names.front() + " lies past the end of " + path);
        // The member's name is not checked on this route, since no file is named after it.
        writeStandardOutput(*bytes);
        return;
    }
    // Check everything before writing anything.
    for (std::size_t i : chosen) {
        // The checks use the converted UTF-8 name, the same form that is joined to the output
        // folder below. Checking the stored bytes instead would judge a different string from the
        // one used as a path.
        const ArchiveEntry& e = dir.entries[i];
        const std::string fileName = cp852ToUtf8(e.name);
        if (std::string why = unsafeFileName(fileName); !why.empty()) {
            fail("refusing to extract member \"" + host::printableName(fileName) + "\": " + why);
        }
        if (!memberBytes(image, dir, e)) fail("member " + host::printableName(fileName) + " lies past the end of " + path);
    }
    std::error_code ec;
    // With an error code passed in, this does not throw, and a folder that already exists is no
    // error. It comes after the checks, so a refused member leaves no new folder behind.
    fs::create_directories(outDir, ec);
    if (ec) fail("cannot create " + shownPath(outDir) + ": " + ec.message());
    // All or nothing: when one member cannot be written, the folder is as it was.
    std::vector<OutputFile> outputs;
    std::set<std::size_t> taken;
    for (std::size_t i : chosen) {
        if (!taken.insert(i).second) continue;   // a member named twice is written once
        const ArchiveEntry& e = dir.entries[i];
        // Dereferenced without a test because the loop above has already thrown for any chosen
        // entry without bytes. Keep the two loops over the same list.
        const auto bytes = *memberBytes(image, dir, e);
        // The bytes are copied out of the image, so each output owns its data.
        outputs.push_back({fs::path(outDir) / cp852ToUtf8(e.name), Bytes(bytes.begin(), bytes.end())});
    }
    writeOutputFiles(outputs);
}

// ---- create -----------------------------------------------------------------------------------

void createArchive(const std::string& path, const std::vector<std::string>& files) {
    std::vector<ArchiveMember> members;
    // Every file is judged from its type and size before any is read.
    std::uint64_t total = 0;
    for (const std::string& file : files) {
        // Standard input has no type or size to ask for in advance; its limit is applied while it
        // is read.
        if (file.empty() || file == "-") continue;
        std::uint64_t size = 0;
        if (std::string problem = sourceProblem(file, kMaxArchiveBytes, "an archive member", &size); !problem.empty()) {
            fail(problem);
        }
        // Files that pass one by one can still be too much together: three of 1.5 GB make 4.5 GB.
        // Testing after each addition stops at the first file that goes over.
        total += size;
        if (total > kMaxArchiveBytes) fail("the files hold more than an archive can (at most 4 GB in all)");
    }
    for (const std::string& file : files) {
        const std::string base = fs::path(file).filename().string();
        const std::optional<std::string> name = utf8ToCp852(base);
        if (!name) fail("file name " + base + " has characters outside code page 852");
        ArchiveMember m;
        // Converted first and upper-cased afterwards, so upperName works on code page 852 bytes
        // here just as it does in extractArchive.
        m.name = upperName(*name);
        // Judged before the contents are read, so a name that cannot be stored costs no reading of
        // that file.
        if (std::string problem = memberNameProblem(m.name); !problem.empty()) fail(file + ": " + problem);
        m.data = readInput(file, kMaxArchiveBytes, "an archive member");
        members.push_back(std::move(m));
    }
    try {
        // The archive is built completely in memory before the output is touched; a member list
        // that the writer rejects leaves an existing file at that path alone.
        const Bytes image = buildFilesArchive(members);
        writeOutputFile(path, image);
    } catch (const std::invalid_argument& e) {
        // std::invalid_argument is not a std::runtime_error, so it is rethrown as the type the
        // other failures here use.
        fail(e.what());
    }
}

// ---- block ------------------------------------------------------------------------------------

void decodeBlock(int method, std::size_t unpackedLength, const std::string& in, const std::string& out) {
    // Packed input falls under the general archive limit, not the block limit: 65535 bounds the
    // unpacked length, which the -u option checks.
    const Bytes packed = readInput(in);
    // A raw block carries no length of its own, so the buffer gets its size from the command line.
    // A length of 0 gives an empty buffer.
    Bytes data(unpackedLength);
    const std::size_t length = unpackBytes(static_cast<std::uint8_t>(method), packed, data);
    // Writes just the part that the unpacker reports as filled. first() requires that this length
    // does not exceed the buffer.
    writeOutput(out, std::span<const std::uint8_t>(data).first(length));
}

void encodeBlock(int method, const std::string& in, const std::string& out) {
    const Bytes data = readInput(in, kMaxBlockLength, "a block");
    if (data.size() > kMaxBlockLength) {
        fail("a block holds at most 65535 bytes; the input has " + std::to_string(data.size()));
    }
    writeOutput(out, packBlock(static_cast<std::uint8_t>(method), data));
}

// One set of fields serves all the subcommands of this group, and a run uses the ones its
// subcommand binds: names holds members for extract but source files for create.
struct Options {
    std::string archive;
    std::string outDir;
    std::vector<std::string> names;
    int method = 0;
    std::size_t unpackedLength = 0;
    std::string in;
    std::string out;
};

}  // namespace

void addArchiveCommands(CLI::App& app) {
    // Shared ownership is needed because the options outlive this function: CLI11 stores
    // references to the fields and fills them during parsing, after which the callbacks read them.
    // Each callback's copy of the pointer keeps them alive.
    auto options = std::make_shared<Options>();

    CLI::App* list = app.add_subcommand("list", "List the members of a \"Files\" archive: name, offset, size, "
                                                "attributes, then the count");
    list->add_option("ARCHIVE", options->archive, "the archive file")->required();
    list->callback([options] { listArchive(options->archive); });

    CLI::App* extract = app.add_subcommand("extract", "Write the members of a \"Files\" archive as files");
    extract->add_option("ARCHIVE", options->archive, "the archive file")->required();
    extract->add_option("-o,--output", options->outDir,
                        "the folder to write into (made when missing); - writes the one member named to standard output")
        ->required();
    extract->add_option("NAME", options->names, "members to extract (all when none; case of a-z ignored)");
    extract->callback([options] { extractArchive(options->archive, options->outDir, options->names); });

    CLI::App* create = app.add_subcommand("create", "Make a \"Files\" archive of the given files, in that order "
                                                    "(member names: the upper-cased base names)");
    create->add_option("ARCHIVE", options->archive, "the archive file to write")->required();
    create->add_option("FILE", options->names, "the files to store")->required();
    create->callback([options] { createArchive(options->archive, options->names); });

    CLI::App* block = app.add_subcommand("block", "Pack or unpack one raw block (packed bytes without length words)");
    // Without this, "block" alone would be accepted and do nothing, as it has no callback of its
    // own.
    block->require_subcommand(1);
    CLI::App* decode = block->add_subcommand("decode", "Unpack a raw packed block");
    // The range check also protects the later cast to a byte: by the time decodeBlock runs, the
    // method is 0 to 3.
    decode->add_option("-m,--method", options->method, "packing method: 0 stored, 1 bit-flag LZ, 2 LZHUF, 3 scrambled")
        ->required()
        ->check(CLI::Range(0, 3));
    decode->add_option("-u,--unpacked-length", options->unpackedLength, "the block's unpacked length in bytes")
        ->required()
        ->check(CLI::Range(std::size_t{0}, kMaxBlockLength));
    decode->add_option("IN", options->in, "packed bytes (standard input when missing or -)");
    decode->add_option("OUT", options->out, "unpacked bytes (standard output when missing or -)");
    // Bound to the same field as the positional OUT, so decodeBlock has a single destination to
    // look at.
    decode->add_option("-o,--output", options->out, "the same as OUT");
    decode->callback([options] { decodeBlock(options->method, options->unpackedLength, options->in, options->out); });

    CLI::App* encode = block->add_subcommand("encode", "Pack bytes as one raw block");
    encode->add_option("-m,--method", options->method, "packing method: 0 stored, 1 bit-flag LZ, 2 LZHUF, 3 scrambled")
        ->required()
        ->check(CLI::Range(0, 3));
    encode->add_option("IN", options->in, "bytes to pack, at most 65535 (standard input when missing or -)");
    encode->add_option("OUT", options->out, "packed bytes (standard output when missing or -)");
    encode->add_option("-o,--output", options->out, "the same as OUT");
    encode->callback([options] { encodeBlock(options->method, options->in, options->out); });
}

}  // namespace kalmir::tools
