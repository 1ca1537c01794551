#pragma once
// The kinds of resource an issue holds. Each kind has one file here (picture, sprites, palette,
// font, article, menu, raw) with its encoder (sources to member bytes) and its decoder (member
// bytes to sources) side by side; the table of kinds (kinds.cpp) is what build, unpack, check
// and export look them up in.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/types.h"
#include "tools/issue/manifest.h"
#include "tools/issue/menu_file.h"
#include "tools/png.h"

namespace kalmir::tools {

// The pictures of one resource as indexed images, with the note on their conversion from true
// colour when there was one. Conversions are kept by member, so a palette made from a sprite's
// source gets the very palette of its set.
struct ImageSet {
    std::vector<IndexedImage> images;
    std::optional<std::string> note;
};
using ConvertedImages = std::map<std::string, ImageSet>;

// What an encoder gets: the resource, the manifest it belongs to (its folder, its menu), the
// further folders for relative sources, and what the build collects on the way.
struct EncodeContext {
    const Manifest& manifest;
    const ResourceSpec& resource;
    const std::vector<std::filesystem::path>& search;
    std::vector<std::string>& warnings;
    std::vector<std::string>& notes;       // what was done to the sources (colour conversions)
    ConvertedImages& converted;
};

// The member's bytes from its sources; `content` gets what it holds unpacked (pixels, glyphs,
// text). Throws IssueError or the codecs' std::runtime_error.
using EncodeFn = std::vector<std::uint8_t> (*)(const EncodeContext& context, std::size_t& content);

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

struct KindCodec {
    ResourceKind kind;
    std::string_view name;                 // the manifest's kind = "..."
    std::string_view tag;                  // the SPP type tag (empty: none)
    bool loaderChecksTag;                  // the reader refuses the member with another tag
    EncodeFn encode;
    DecodeFn decode;
    ShowFn show;                           // null: nothing to look at
    std::string_view shownFolder;          // the export's folder for the pictures
};

std::span<const KindCodec> resourceKinds();
const KindCodec& kindCodec(ResourceKind kind);

// The kind whose type tag the file carries.
std::optional<ResourceKind> kindOfTag(std::span<const std::uint8_t> bytes);

// ---- what the kinds share -----------------------------------------------------------------

// The colours true-colour sources are converted to when the manifest gives none: pictures
// keep a palette of their own; sprites share the screen's with the rest of the interface.
inline constexpr unsigned kDefaultPictureColours = 256;
inline constexpr unsigned kDefaultSpriteColours = 32;

// A source's bytes: a regular file of at most `maxBytes`, failures as IssueError.
std::vector<std::uint8_t> readSourceBytes(const std::filesystem::path& path, std::uint64_t maxBytes, std::string_view what);

// The path of source `i` of the resource.
std::filesystem::path sourcePath(const EncodeContext& context, std::size_t i);

// The resource's pictures: paletted PNGs as they are; when any is of another colour type, all
// converted together to one palette (entry 0 transparent for sprites), once per member.
const ImageSet& sourceImages(const EncodeContext& context, const ResourceSpec& resource);

// The note on the set's conversion goes to the build's notes, once.
void noteConversion(const EncodeContext& context, const ImageSet& set);

// ASCII lower case.
std::string lowerAscii(std::string s);

}  // namespace kalmir::tools
