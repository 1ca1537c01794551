#pragma once
// The issue manifest: a TOML file naming everything an issue holds.
//
//   issue = 1                          # the number the logo shows
//   music = "music/kalmir.mod"         # the module, written as KALMIR#1.MUS
//   archive_spare = [0, 0, 1, 0, 0]    # optional: archive header bytes 24 to 28 (not read)
//   [[resource]]                       # one member of the archive, in archive order
//   member = "KALPIC.SPP"
//   kind = "picture"                   # picture, palette, sprites, font, article, menu, raw
//   source = "art/title.png"           # "sources" = [...] for sprites
//   method = 2                         # optional; otherwise the smallest packing
//   name_as_stored = "kalpic.spp"      # optional: the name written into the archive, for
//                                      #   names the rules above refuse but the reader finds
//   name_padding = [0, 65]             # optional: the entry's name field after the name
//   colours = 64                       # pictures and sprites from true-colour PNGs:
//   dither = false                     #   the palette's size and the error diffusion
//   [[section]]                        # a section of the menu bar, at most 10
//   title = "CZYTNIK"                  # at most 20 characters
//   heading = "Wszystko o czytniku"    # at most 40 characters
//   [[section.item]]                   # at most 16 per section
//   caption = "Klawisze"
//   detail = "str. 1"
//   member = "KLAWISZE.SPP"
//   article = "articles/klawisze.txt"  # optional: the source of the member
//
// Relative paths are taken from the manifest's folder, then from the search folders.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kinds/kinds.h"

namespace kalmir::tools {

inline constexpr std::string_view kDefaultArchiveName = "KALMIR#1.SPP";
inline constexpr std::string_view kDefaultMusicName = "KALMIR#1.MUS";
inline constexpr std::string_view kMenuMember = "MENU.SPP";

struct ResourceSpec {
    std::string member;                    // code page 852
    std::optional<std::string> nameAsStored;  // the archive's name for it, when not `member` itself
    std::vector<std::uint8_t> namePadding;    // the name field's bytes after the name, as stored
    ResourceKind kind = ResourceKind::Raw;
    std::vector<std::string> sources;      // as written in the manifest (UTF-8 paths)
    std::optional<std::uint8_t> method;
    std::optional<std::uint16_t> attributes;
    // Pictures and sprites converted from true colour.
    std::optional<unsigned> colours;       // palette entries at most (2..256)
    std::optional<bool> dither;
    // Fonts.
    bool slant = false;                    // shear the glyphs into an italic
    bool bold = false;                     // widen every stroke by one pixel to the right
    std::string encoding;                  // glyph order of a PSF without a Unicode table ("iso-8859-2")
    long line = 0;
};

struct ItemSpec {
    std::string caption;                   // code page 852
    std::string detail;
    std::string member;
    std::optional<std::string> nameAsStored;  // the menu's name for it, when not `member` itself
    std::optional<std::string> article;    // source path
    std::optional<std::uint8_t> method;    // packing of the article
    long line = 0;
};

struct SectionSpec {
    std::string title;
    std::string heading;
    std::vector<ItemSpec> items;
    long line = 0;
};

struct Manifest {
    std::filesystem::path file;            // where it was read from
    std::uint16_t issue = 1;
    std::string archiveName{kDefaultArchiveName};
    std::string musicName{kDefaultMusicName};
    std::array<std::uint8_t, 5> archiveSpare{};  // header bytes 24 to 28 of the archive, as stored
    std::optional<std::string> music;      // module source path
    long musicLine = 0;                    // the line of "music"
    std::vector<ResourceSpec> resources;
    std::vector<SectionSpec> sections;
};

// Reads and checks a manifest: its structure, every name and every limit of the menu
// (10 sections, 16 items, title 20, heading 40, caption + detail 44, the bar within 640
// pixels). Throws IssueError as "file:line: text".
Manifest parseManifest(std::string_view toml, const std::filesystem::path& file);
Manifest readManifest(const std::filesystem::path& file);

// The TOML text of a manifest; parsing it gives the same manifest.
std::string formatManifest(const Manifest& manifest);

// A source's bytes: a regular file of at most `maxBytes`, failures as IssueError.
std::vector<std::uint8_t> readSourceBytes(const std::filesystem::path& path, std::uint64_t maxBytes, std::string_view what);

// Empty when `name` (code page 852) is a member name as manifests write them: an upper-case
// DOS 8.3 name; otherwise why not. Other names the reader finds take `name_as_stored`.
std::string manifestNameError(const std::string& name);

// The menu the manifest's sections describe.
MenuDefinition menuOf(const Manifest& manifest);

// The manifest's number and sections from a menu. A name the manifest's rules refuse is kept
// as the menu holds it.
void setMenuSections(Manifest& manifest, const MenuDefinition& menu);

// A string of the manifest, in code page 852.
std::string toCp852(std::string_view utf8, const std::string& where);

}  // namespace kalmir::tools
