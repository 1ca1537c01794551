// Taking issues and resources apart into the sources that build them again.
#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "runtime/codepage.h"
#include "runtime/text.h"
#include "storage/archive_directory.h"
#include "storage/archive_writer.h"
#include "storage/virtual_file.h"
#include "storage/spp_header.h"
#include "tools/image_codecs.h"
#include "tools/issue/issue_build.h"
#include "tools/issue/issue_error.h"
#include "tools/issue/mag_text.h"
#include "tools/issue/menu_file.h"

namespace kalmir::tools {
namespace {

std::vector<std::uint8_t> readAll(const std::filesystem::path& path) {
    try {
        return readFileBytes(path);
    } catch (const std::runtime_error& e) {
        throw IssueError(e.what());
    }
}

void writeAll(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw IssueError(path.string() + ": cannot be written");
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    writeAll(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::optional<ResourceKind> kindOfTag(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 24) return std::nullopt;
    if (headerMatches(bytes, kTagPalette)) return ResourceKind::Palette;
    if (headerMatches(bytes, kTagGraphics)) return ResourceKind::Picture;
    if (headerMatches(bytes, kTagSprites)) return ResourceKind::Sprites;
    if (headerMatches(bytes, kTagFont)) return ResourceKind::Font;
    if (headerMatches(bytes, kTagMagText)) return ResourceKind::Article;
    if (headerMatches(bytes, kTagMenu)) return ResourceKind::Menu;
    return std::nullopt;
}

// Writes the sources of one resource into `dir` as files named from `base`.
struct Decoder {
    std::filesystem::path dir;
    std::set<std::string> usedBases;
    std::map<std::string, Palette> palettes;  // by member name, to colour the sprite PNGs
    std::vector<std::string> written;

    std::string baseFor(const std::string& member) {
        const std::string name = lower(cp852ToUtf8(member));
        const auto dot = name.find('.');
        std::string base = name.substr(0, dot);
        if (!usedBases.insert(base).second) {
            base = name;
            std::replace(base.begin(), base.end(), '.', '-');
            usedBases.insert(base);
        }
        return base;
    }

    std::string file(const std::string& name) {
        written.push_back((dir / name).string());
        return name;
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
        if (kind != ResourceKind::Raw) r.method = bytes[24];
        switch (kind) {
            case ResourceKind::Picture:
                writeIndexedPng(dir / file(base + ".png"), pictureImage(decodePictureSpp(bytes)));
                r.sources.push_back(base + ".png");
                break;
            case ResourceKind::Palette: {
                const DecodedPalette p = decodePaletteSpp(bytes);
                // Squares past the last entry are left at 0, so that the PNG's palette keeps
                // exactly entryCount entries (its length is the entry count on the way back).
                IndexedImage swatch = paletteSwatch(p.palette, p.entryCount);
                for (auto& px : swatch.pixels)
                    if (px >= p.entryCount) px = 0;
                writeIndexedPng(dir / file(base + ".png"), swatch);
                r.sources.push_back(base + ".png");
                break;
            }
            case ResourceKind::Sprites: {
                const auto sprites = decodeSpritesSpp(bytes);
                const auto palette = paletteFor(member);
                for (std::size_t i = 0; i < sprites.size(); ++i) {
                    char suffix[32];
                    std::snprintf(suffix, sizeof suffix, "-%02zu.png", i);
                    writeIndexedPng(dir / file(base + suffix), spriteImage(sprites[i], palette));
                    r.sources.push_back(base + suffix);
                }
                break;
            }
            case ResourceKind::Font: {
                const Font font = decodeFontSpp(bytes);
                // A PSF of 256 glyphs in code page 852 order, and a sheet to look at.
                std::vector<std::uint8_t> psf = {0x36, 0x04, 0x00, font.rowCount};
                psf.insert(psf.end(), font.glyphs.begin(), font.glyphs.begin() + 256 * font.rowCount);
                writeAll(dir / file(base + ".psf"), psf);
                writeIndexedPng(dir / file(base + "-sheet.png"), fontSheet(font));
                r.sources.push_back(base + ".psf");
                r.encoding = "cp852";
                break;
            }
            case ResourceKind::Article: {
                Article a = readMagText(bytes);
                if (a.requiredMemory == articleRequiredMemory(a.lines)) a.requiredMemory.reset();
                writeText(dir / file(base + ".txt"), formatArticleSource(a));
                r.sources.push_back(base + ".txt");
                break;
            }
            case ResourceKind::Menu: {
                std::uint8_t method = 0;
                *menu = readMenuFile(bytes, &method);
                r.method = method;
                break;
            }
            case ResourceKind::Raw:
                writeAll(dir / file(lower(cp852ToUtf8(member))), bytes);
                r.sources.push_back(lower(cp852ToUtf8(member)));
                break;
        }
        return r;
    }
};

void addMenu(Manifest& m, const MenuDefinition& menu) {
    m.issue = menu.issueNumber;
    m.sections.clear();
    for (const auto& s : menu.sections) {
        SectionSpec section{s.title, s.heading, {}, 0};
        for (const auto& item : s.items) {
            ItemSpec spec{item.caption, item.detail, item.fileName, {}, {}, {}, 0};
            // A name the manifest's rules refuse is kept as the menu holds it.
            if (!item.fileName.empty() && !manifestNameError(item.fileName).empty()) {
                spec.member = upperName(item.fileName);
                spec.nameAsStored = item.fileName;
            }
            section.items.push_back(std::move(spec));
        }
        m.sections.push_back(std::move(section));
    }
}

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
    for (std::size_t i = from; i < d.written.size(); ++i) std::filesystem::remove(d.written[i], ec);
    d.written.resize(from);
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
            if (*kind == ResourceKind::Menu) addMenu(m, menu);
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
                                       const std::filesystem::path& outDir) {
    const ArchiveListing listing = readArchiveDirectory(image);
    if (!listing.directory) throw IssueError(file.string() + ": " + listing.error);
    const ArchiveDirectory& dir = *listing.directory;
    Decoder d{outDir, {"issue"}, {}, {}};
    std::vector<std::string> notes;
    Manifest m;
    m.file = outDir / "issue.toml";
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
        if (!bytes) throw IssueError(file.string() + ": member " + cp852ToUtf8(e.name) + " lies outside the archive");
        ResourceSpec r = takeApart(d, m, e.name, *bytes, upperName(e.name) == kMenuMember, notes);
        // A name the manifest's rules refuse is kept as the archive holds it.
        if (!manifestNameError(e.name).empty()) {
            r.member = upperName(e.name);
            r.nameAsStored = e.name;
        }
        if (e.attributes != kDosAttributeArchive) r.attributes = e.attributes;
        // What the writer left in the name field after the name, when not zeros.
        const std::size_t field = kArchiveHeaderBytes + (&e - dir.entries.data()) * kDirectoryEntryBytes + 1;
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
    // The module that goes with the archive: the same name with .MUS, in the same folder.
    std::filesystem::path music = file;
    music.replace_extension(".MUS");
    if (!std::filesystem::exists(music)) music.replace_extension(".mus");
    if (std::filesystem::exists(music)) {
        writeAll(outDir / d.file("music.mod"), readAll(music));
        m.music = "music.mod";
        m.musicName = upperName(toCp852(music.filename().string(), music.string()));
    }
    writeText(outDir / d.file("issue.toml"), formatManifest(m));
    std::vector<std::string> out = d.written;
    out.insert(out.end(), notes.begin(), notes.end());
    return out;
}

}  // namespace

std::vector<std::string> unpackFile(const std::filesystem::path& file, const std::filesystem::path& outDir) {
    const auto bytes = readAll(file);
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (ec) throw IssueError(outDir.string() + ": " + ec.message());
    if (bytes.size() >= 24 && headerMatches(bytes, kTagFiles)) return unpackArchive(file, bytes, outDir);

    const std::string name = upperName(toCp852(file.filename().string(), file.string()));
    Decoder d{outDir, {}, {}, {}};
    Manifest m;
    m.file = outDir / "menu.toml";
    std::optional<ResourceKind> kind = kindOfTag(bytes);
    if (!kind && name == kMenuMember) kind = ResourceKind::Menu;
    if (!kind) throw IssueError(file.string() + ": not a resource spptool knows (no known type tag)");
    MenuDefinition menu;
    ResourceSpec r = d.decode(name, *kind, bytes, &menu);
    std::vector<std::string> out;
    if (*kind == ResourceKind::Menu) {
        addMenu(m, menu);
        m.resources = {r};
        writeText(outDir / d.file(lower(cp852ToUtf8(name.substr(0, name.find('.')))) + ".toml"), formatManifest(m));
    }
    out = d.written;
    m.file = outDir / "unpacked.toml";
    if (!rebuildsExactly(m, r, bytes))
        out.push_back("note: these sources do not build the same bytes again (the file was not written by spptool)");
    return out;
}

}  // namespace kalmir::tools
