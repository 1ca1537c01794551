#pragma once
// The kinds of resource an issue holds. Each kind has one file here (picture, sprites, palette,
// font, article, menu, raw) with its encoder (sources to member bytes) and its decoder (member
// bytes to sources) side by side; the table of kinds (kinds.cpp) is what build, unpack, check
// and export look them up in. The codecs read no files: the build reads every source once and
// hands the encoders its bytes.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/types.h"
#include "tools/kinds/menu_file.h"
#include "tools/png.h"
#include "tools/quantize.h"

namespace kalmir::tools {

enum class ResourceKind { Picture, Palette, Sprites, Font, Article, Menu, Raw };

// The manifest's name of a kind.
std::string_view kindName(ResourceKind kind);

// The pictures of one resource as indexed images, with the note on their conversion from true
// colour when there was one.
struct ImageSet {
    std::vector<IndexedImage> images;
    std::optional<std::string> note;
};

// One source of a resource, already read: its name as the manifest writes it, the path it was
// found at (for messages) and its bytes.
struct KindSource {
    std::string name;
    std::filesystem::path path;
    std::span<const std::uint8_t> bytes;
};

// What an encoder gets: the member, its sources read, and the choices the manifest makes.
struct KindInput {
    std::string member;                    // code page 852
    std::vector<KindSource> sources;
    std::optional<std::uint8_t> method;
    // Fonts.
    bool slant = false;                    // shear the glyphs into an italic
    bool bold = false;                     // widen every stroke by one pixel to the right
    std::string encoding;                  // glyph order of a PSF without a Unicode table
    // Pictures and sprites (their sources as images, converted together once), and palettes
    // from a PNG (the image at `imageIndex` gives the colours).
    const ImageSet* images = nullptr;
    std::size_t imageIndex = 0;
    // Menus.
    const MenuDefinition* menu = nullptr;
};

struct Encoded {
    std::vector<std::uint8_t> bytes;
    std::size_t contentBytes = 0;          // what the member holds unpacked (pixels, glyphs, text)
    std::vector<std::string> warnings;
};

// The member's bytes from its sources. Throws IssueError or the codecs' std::runtime_error.
using EncodeFn = Encoded (*)(const KindInput& input);

// What a decoder gets: the member, its bytes and the name its files are named from.
struct DecodeInput {
    const std::string& member;             // code page 852
    std::span<const std::uint8_t> bytes;
    const std::string& base;               // the files' names start with it
    std::optional<Palette> palette;        // sprites: the palette of their set, when there is one
};

struct SourceFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
    bool source = true;                    // named in the manifest; else only there to look at
};

struct DecodedSources {
    std::vector<SourceFile> files;         // in the order they are written
    std::string encoding;                  // fonts: the glyph order of the PSF
    std::optional<std::uint8_t> method;    // when it is not the header's byte 24
    std::optional<MenuDefinition> menu;    // the menu, which goes into the manifest
};

// The sources that build the member again. Throws on bytes the kind's reader refuses.
using DecodeFn = DecodedSources (*)(const DecodeInput& input);

// A picture of the member to look at, named by the suffix after the member's base name.
struct ShownImage {
    std::string suffix;
    IndexedImage image;
};

// The member's pictures; nothing when it has nothing to show. Throws as the decoder does.
using ShowFn = std::optional<std::vector<ShownImage>> (*)(std::span<const std::uint8_t> bytes,
                                                          const std::optional<Palette>& palette);

// What a source may hold at most, and what it is called in the message of a file too large
// ("an article").
struct SourceLimit {
    std::uint64_t maxBytes;
    std::string_view what;
};

struct KindCodec {
    ResourceKind kind;
    std::string_view name;                 // the manifest's kind = "..."
    std::string_view tag;                  // the SPP type tag (empty: none)
    bool loaderChecksTag;                  // the reader refuses the member with another tag
    EncodeFn encode;
    DecodeFn decode;
    ShowFn show;                           // null: nothing to look at
    std::string_view shownFolder;          // the export's folder for the pictures
    SourceLimit source;                    // what a source may hold at most
    bool textSources;                      // a source may also be a text file (a GIMP palette)
};

// The table of kinds, row k for ResourceKind k.
std::span<const KindCodec> resourceKinds();
const KindCodec& kindCodec(ResourceKind kind);

// The kind whose type tag the file carries.
std::optional<ResourceKind> kindOfTag(std::span<const std::uint8_t> bytes);

// ---- what the kinds share -----------------------------------------------------------------

// What a source of the kind may hold at most: `source` of its table row, or for a GIMP
// palette the text limit.
SourceLimit sourceLimit(const KindCodec& codec, const std::filesystem::path& source);

// True when a palette's source is a GIMP palette (.gpl) rather than a PNG.
bool isGimpPalette(const std::filesystem::path& source);

// The colours true-colour sources are converted to when the manifest gives none: pictures
// keep a palette of their own; sprites share the screen's with the rest of the interface.
inline constexpr unsigned kDefaultPictureColours = 256;
inline constexpr unsigned kDefaultSpriteColours = 32;

// A resource's pictures, converted as a `kind` is (pictures keep a palette of their own, sprites
// share the screen's, entry 0 transparent), with the manifest's colours and dither.
struct ImageConversion {
    ResourceKind kind;
    std::optional<unsigned> colours;
    std::optional<bool> dither;
};

// The sources as indexed images: paletted PNGs as they are; when any is of another colour
// type, all converted together to one palette, with a note naming `member`.
ImageSet convertImages(const std::string& member, std::span<const KindSource> sources, const ImageConversion& conversion);

// ASCII lower case.
std::string lowerAscii(std::string s);

}  // namespace kalmir::tools
