// Taking issues and resources apart into the sources that build them again.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "music/mod_loader.h"
#include "runtime/codepage.h"
#include "runtime/host_files.h"
#include "runtime/text.h"
#include "storage/archive_directory.h"
#include "storage/archive_writer.h"
#include "storage/virtual_file.h"
#include "storage/spp_header.h"
#include "tools/issue/issue_build.h"
#include "tools/issue_error.h"
#include "tools/kinds/menu_file.h"
#include "tools/kinds/menu.h"
#include "tools/kinds/palette.h"
#include "tools/tool_files.h"

namespace kalmir::tools {
namespace {

// The folder the sources are made in (beside a new output folder, inside an existing one); gone
// at the end either way.
struct Staging {
    host::StagedFolder folder;
    ~Staging() { host::abandonStagedFolder(folder); }
};

// A folder with files in it is written into only with `force`: a user's edits there are not
// replaced without a word.
void beginStaging(const std::filesystem::path& outDir, bool force, Staging& staging) {
    const std::filesystem::path parent = outDir.parent_path();
    if (!parent.empty()) {
        if (const host::HostError error = host::createFolders(parent); error != host::HostError::None)
            throw IssueError(shownPath(parent) + ": " + host::errorText(error));
    }
    const host::HostError error = host::beginStagedFolder(outDir, staging.folder, force);
    switch (error) {
        case host::HostError::None: return;
        case host::HostError::NotEmpty:
            throw IssueError(shownPath(outDir) + " is not empty (nothing was written); --force replaces the files unpack writes there");
        case host::HostError::Exists: throw IssueError(shownPath(outDir) + " is not a folder (nothing was written)");
        default: break;
    }
    throw IssueError("cannot write into " + shownPath(outDir) + ": " + host::errorText(error));
}

// Puts the staged sources in place: as the output folder's contents when it is new or empty,
// else into it (each replacing the file of its name, said in a note); all or nothing.
void commitStaging(Staging& staging, const std::filesystem::path& outDir, std::vector<std::string>& notes) {
    std::filesystem::path failed = outDir;
    host::HostError error = host::commitStagedFolder(staging.folder);
    std::vector<std::string> replaced;
    if (error == host::HostError::NotEmpty) error = host::mergeStagedFolder(staging.folder, &failed, &replaced);
    if (error == host::HostError::Exists) throw IssueError(shownPath(outDir) + " is not a folder (nothing was written)");
    if (error != host::HostError::None)
        throw IssueError("cannot write " + shownPath(failed) + ": " + writeProblem(error) + " (nothing was written)");
    for (const std::string& name : replaced) notes.push_back("note: replaced " + shownPath(outDir / name));
}

// Writes the sources of one resource into the staged folder as files named from `base`. A
// member whose name cannot be a file name in the folder (a directory part, "..", control bytes)
// or whose file name is already given out gets a distinct one; the manifest names the file
// it got, so the sources still build the same member.
struct Decoder {
    Staging* staging = nullptr;
    std::set<std::string> usedBases;
    std::set<std::string> takenNames;          // file names given out, ASCII lower case
    std::map<std::string, Palette> palettes;   // by member name, to colour the sprite PNGs
    std::vector<std::string> written;          // in the order written
    std::size_t memberNumber = 0;              // 1-based, of the member being decoded

    std::filesystem::path dir() const { return staging->folder.staging; }

    std::string fallbackStem() const {
        char stem[32];
        std::snprintf(stem, sizeof stem, "member-%02zu", memberNumber);
        return stem;
    }

    std::string baseFor(const std::string& member) {
        const std::string name = lowerAscii(cp852ToUtf8(member));
        const auto dot = name.find('.');
        std::string base = name.substr(0, dot);
        if (!host::isSafeFileName(base)) base = fallbackStem();
        if (!usedBases.insert(base).second) {
            base = name;
            std::replace(base.begin(), base.end(), '.', '-');
            if (!host::isSafeFileName(base)) base = fallbackStem();
            usedBases.insert(base);
        }
        return base;
    }

    // `wanted` when it is a safe name not given out yet; else the same with -2, -3, ... before
    // its extension.
    std::string claim(const std::string& wanted) {
        const std::string name = host::isSafeFileName(wanted) ? wanted : fallbackStem() + ".bin";
        const auto dot = name.rfind('.');
        const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
        const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
        std::string candidate = name;
        for (int n = 2; !host::isSafeFileName(candidate) || takenNames.contains(lowerAscii(candidate)); ++n)
            candidate = stem + "-" + std::to_string(n) + ext;
        takenNames.insert(lowerAscii(candidate));
        return candidate;
    }

    // Writes `bytes` as a new file named after `wanted`; returns the name it got.
    std::string file(const std::string& wanted, std::span<const std::uint8_t> bytes) {
        const std::string name = claim(wanted);
        if (const host::HostError error = host::writeStagedFile(staging->folder, name, bytes); error != host::HostError::None)
            throw IssueError("cannot write " + host::printableName(name) + ": " + host::errorText(error));
        written.push_back(name);
        return name;
    }
    std::string file(const std::string& wanted, const std::string& text) {
        return file(wanted, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

    // The sprites' palette: NAMEP.SPP beside NAME.SPP, when the archive holds one.
    std::optional<Palette> paletteFor(const std::string& member) {
        const auto dot = member.find('.');
        const std::string partner = member.substr(0, dot) + "P" + (dot == std::string::npos ? "" : member.substr(dot));
        auto it = palettes.find(upperName(partner));
        if (it == palettes.end()) return std::nullopt;
        return it->second;
    }

    ResourceSpec decode(const std::string& member, ResourceKind kind, std::span<const std::uint8_t> bytes,
                        MenuDefinition* menu) {
        ResourceSpec r;
        r.member = member;
        r.kind = kind;
        const std::string base = baseFor(member);
        if (kind != ResourceKind::Raw) r.method = bytes[kMethodOffset];
        const std::optional<Palette> palette = kind == ResourceKind::Sprites ? paletteFor(member) : std::nullopt;
        DecodedSources decoded = kindCodec(kind).decode(DecodeInput{member, bytes, base, palette});
        for (const SourceFile& f : decoded.files) {
            const std::string name = file(f.name, f.bytes);
            if (f.source) r.sources.push_back(name);
        }
        if (!decoded.encoding.empty()) r.encoding = decoded.encoding;
        if (decoded.method) r.method = decoded.method;
        if (decoded.menu) *menu = std::move(*decoded.menu);
        return r;
    }
};

// True when the sources written for `r` build exactly `bytes` again.
bool rebuildsExactly(const Manifest& m, const ResourceSpec& r, std::span<const std::uint8_t> bytes) {
    try {
        std::vector<std::string> warnings;
        const auto again = buildMember(m, r, BuildOptions{}, warnings);
        return std::equal(again.begin(), again.end(), bytes.begin(), bytes.end());
    } catch (const std::exception&) {
        return false;
    }
}

void removeWritten(Decoder& d, std::size_t from) {
    std::error_code ec;
    for (std::size_t i = from; i < d.written.size(); ++i) {
        std::filesystem::remove(d.dir() / d.written[i], ec);
        d.takenNames.erase(lowerAscii(d.written[i]));
    }
    d.written.resize(from);
}

// What the caller is told: the files as they are named in the output folder, then the notes.
std::vector<std::string> report(const Decoder& d, const std::filesystem::path& outDir, std::vector<std::string> notes) {
    std::vector<std::string> out;
    for (const auto& name : d.written) out.push_back((outDir / name).string());
    out.insert(out.end(), notes.begin(), notes.end());
    return out;
}

// Decodes a member and checks that its sources give it back; otherwise keeps it as it is.
ResourceSpec takeApart(Decoder& d, Manifest& m, const std::string& name, std::span<const std::uint8_t> bytes,
                       bool isMenuName, std::vector<std::string>& notes) {
    std::optional<ResourceKind> kind = kindOfTag(bytes);
    if (!kind && isMenuName) kind = ResourceKind::Menu;
    if (kind) {
        const std::size_t mark = d.written.size();
        const auto sections = m.sections;
        const auto issue = m.issue;
        try {
            MenuDefinition menu;
            ResourceSpec r = d.decode(name, *kind, bytes, &menu);
            if (*kind == ResourceKind::Menu) setMenuSections(m, menu);
            if (rebuildsExactly(m, r, bytes)) return r;
        } catch (const std::exception& e) {
            notes.push_back("note: " + cp852ToUtf8(name) + ": " + e.what());
        }
        removeWritten(d, mark);
        m.sections = sections;
        m.issue = issue;
        notes.push_back("note: " + cp852ToUtf8(name) + " is kept as it is: its sources would not build the same bytes");
    }
    return d.decode(name, ResourceKind::Raw, bytes, nullptr);
}

std::vector<std::string> unpackArchive(const std::filesystem::path& file, std::span<const std::uint8_t> image,
                                       const std::filesystem::path& outDir, bool force) {
    const ArchiveListing listing = readArchiveDirectory(image);
    if (!listing.directory) throw IssueError(shownPath(file) + ": " + listing.error);
    const ArchiveDirectory& dir = *listing.directory;
    // Every member lies inside the archive before anything is made.
    for (const auto& e : dir.entries)
        if (!memberBytes(image, dir, e))
            throw IssueError(shownPath(file) + ": member " + host::printableName(cp852ToUtf8(e.name)) + " lies outside the archive");
    // The module that goes with the archive: the same name with .MUS, in the same folder.
    std::filesystem::path music = file;
    music.replace_extension(".MUS");
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(music, ec))) music.replace_extension(".mus");
    std::optional<std::vector<std::uint8_t>> module;
    if (std::filesystem::exists(std::filesystem::symlink_status(music, ec)))
        module = readSourceBytes(music, kMaxModuleBytes, "a module");

    Staging staging;
    beginStaging(outDir, force, staging);
    Decoder d;
    d.staging = &staging;
    d.usedBases = {"issue"};
    d.claim("issue.toml");
    if (module) d.claim("music.mod");
    std::vector<std::string> notes;
    Manifest m;
    m.file = d.dir() / "issue.toml";
    m.archiveName = upperName(toCp852(file.filename().string(), file.string()));
    // Palettes first, so that the sprites come out in their own colours.
    for (const auto& e : dir.entries)
        if (auto bytes = memberBytes(image, dir, e); bytes && kindOfTag(*bytes) == ResourceKind::Palette) {
            try {
                d.palettes[upperName(e.name)] = decodePaletteSpp(*bytes).palette;
            } catch (const std::exception&) {
            }
        }
    std::vector<ArchiveMember> members;
    ArchiveLayout layout;
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(kSppMagic.size() + kTagFiles.size()), kArchiveSpareBytes, layout.spare.begin());
    m.archiveSpare = layout.spare;
    for (const auto& e : dir.entries) {
        const auto bytes = memberBytes(image, dir, e);
        ++d.memberNumber;
        ResourceSpec r = takeApart(d, m, e.name, *bytes, upperName(e.name) == kMenuMember, notes);
        // A name the manifest's rules refuse is kept as the archive holds it.
        if (!manifestNameError(e.name).empty()) {
            r.member = upperName(e.name);
            r.nameAsStored = e.name;
        }
        if (e.attributes != kDosAttributeArchive) r.attributes = e.attributes;
        // What the writer left in the name field after the name, when not zeros.
        const std::size_t field = kArchiveHeaderBytes + (&e - dir.entries.data()) * kDirectoryEntryBytes + kEntryNameOffset;
        std::vector<std::uint8_t> padding(image.begin() + static_cast<std::ptrdiff_t>(field + e.name.size()),
                                          image.begin() + static_cast<std::ptrdiff_t>(field + kMaxMemberName));
        while (!padding.empty() && padding.back() == 0) padding.pop_back();
        r.namePadding = padding;
        layout.namePadding.push_back(std::move(padding));
        m.resources.push_back(std::move(r));
        members.push_back({e.name, std::vector<std::uint8_t>(bytes->begin(), bytes->end()), e.attributes});
    }
    try {
        if (buildFilesArchive(members, layout) != std::vector<std::uint8_t>(image.begin(), image.end()))
            notes.push_back("note: the archive's layout differs from what spptool writes; a rebuild holds the same "
                            "members in the same order, but not the same archive bytes");
    } catch (const std::exception& e) {
        notes.push_back(std::string("note: the archive cannot be written again as it is: ") + e.what());
    }
    if (module) {
        d.takenNames.erase("music.mod");
        m.music = d.file("music.mod", *module);
        m.musicName = upperName(toCp852(music.filename().string(), music.string()));
    }
    d.takenNames.erase("issue.toml");
    d.file("issue.toml", formatManifest(m));
    commitStaging(staging, outDir, notes);
    return report(d, outDir, notes);
}

}  // namespace

std::vector<std::string> unpackFile(const std::filesystem::path& file, const std::filesystem::path& outDir, bool force) {
    const std::vector<std::uint8_t> bytes = readSourceBytes(file, kMaxArchiveBytes, "an archive");
    if (headerMatches(bytes, kTagFiles)) return unpackArchive(file, bytes, outDir, force);

    const std::string name = upperName(toCp852(file.filename().string(), file.string()));
    std::optional<ResourceKind> kind = kindOfTag(bytes);
    if (!kind && name == kMenuMember) kind = ResourceKind::Menu;
    if (!kind) throw IssueError(shownPath(file) + ": not a resource spptool knows (no known type tag)");
    Staging staging;
    beginStaging(outDir, force, staging);
    Decoder d;
    d.staging = &staging;
    d.memberNumber = 1;
    Manifest m;
    m.file = d.dir() / "menu.toml";
    MenuDefinition menu;
    ResourceSpec r = d.decode(name, *kind, bytes, &menu);
    if (*kind == ResourceKind::Menu) {
        setMenuSections(m, menu);
        m.resources = {r};
        const std::string stem = lowerAscii(cp852ToUtf8(name.substr(0, name.find('.'))));
        d.file((host::isSafeFileName(stem) ? stem : d.fallbackStem()) + ".toml", formatManifest(m));
    }
    m.file = d.dir() / "unpacked.toml";
    std::vector<std::string> notes;
    if (!rebuildsExactly(m, r, bytes))
        notes.push_back("note: these sources do not build the same bytes again (the file was not written by spptool)");
    commitStaging(staging, outDir, notes);
    return report(d, outDir, notes);
}

}  // namespace kalmir::tools
