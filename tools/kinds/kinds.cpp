#include "tools/kinds/kinds.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "runtime/codepage.h"
#include "storage/spp_header.h"
#include "tools/kinds/article.h"
#include "tools/kinds/font.h"
#include "tools/kinds/menu.h"
#include "tools/kinds/palette.h"
#include "tools/kinds/picture.h"
#include "tools/kinds/raw.h"
#include "tools/kinds/sprites.h"
#include "tools/tool_files.h"

namespace kalmir::tools {

namespace {

// In the order of ResourceKind.
constexpr std::array<KindCodec, 7> kKinds = {{
    {ResourceKind::Picture, "picture", kTagGraphics, true, encodePictureMember, decodePictureMember, showPictureMember, "pictures"},
    {ResourceKind::Palette, "palette", kTagPalette, true, encodePaletteMember, decodePaletteMember, showPaletteMember, "pictures"},
    {ResourceKind::Sprites, "sprites", kTagSprites, true, encodeSpritesMember, decodeSpritesMember, showSpritesMember, "pictures"},
    {ResourceKind::Font, "font", kTagFont, true, encodeFontMember, decodeFontMember, showFontMember, "fonts"},
    {ResourceKind::Article, "article", kTagMagText, true, encodeArticleMember, decodeArticleMember, nullptr, ""},
    {ResourceKind::Menu, "menu", kTagMenu, false, encodeMenuMember, decodeMenuMember, nullptr, ""},
    {ResourceKind::Raw, "raw", "", false, encodeRawMember, decodeRawMember, nullptr, ""},
}};

static_assert([] {
    for (std::size_t i = 0; i < kKinds.size(); ++i)
        if (static_cast<std::size_t>(kKinds[i].kind) != i) return false;
    return true;
}());

}  // namespace

std::span<const KindCodec> resourceKinds() { return kKinds; }

const KindCodec& kindCodec(ResourceKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

std::string_view kindName(ResourceKind kind) { return kindCodec(kind).name; }

std::optional<ResourceKind> kindOfTag(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 24) return std::nullopt;
    for (const KindCodec& k : kKinds)
        if (!k.tag.empty() && headerMatches(bytes, k.tag)) return k.kind;
    return std::nullopt;
}

SourceLimit sourceLimit(ResourceKind kind, const std::filesystem::path& source) {
    switch (kind) {
        case ResourceKind::Article: return {kMaxTextSourceBytes, "an article"};
        case ResourceKind::Font: return {kMaxFontSourceBytes, "a font file"};
        case ResourceKind::Raw: return {kMaxArchiveBytes, "an archive member"};
        case ResourceKind::Palette:
            if (isGimpPalette(source)) return {kMaxTextSourceBytes, "a palette file"};
            break;
        default: break;
    }
    return {kMaxArchiveBytes, "a resource file"};
}

bool isGimpPalette(const std::filesystem::path& source) { return lowerAscii(source.extension().string()) == ".gpl"; }

QuantizeOptions quantizeOptionsFor(ResourceKind kind, std::optional<unsigned> colours, std::optional<bool> dither) {
    const bool picture = kind == ResourceKind::Picture;
    return QuantizeOptions{colours.value_or(picture ? kDefaultPictureColours : kDefaultSpriteColours), dither.value_or(picture),
                           !picture};
}

ImageSet convertImages(const std::string& member, std::span<const KindSource> sources, const QuantizeOptions& options) {
    std::vector<AnyPng> pngs;
    for (const KindSource& source : sources) pngs.push_back(decodeAnyPng(source.bytes, source.path.string()));
    LoadedImages loaded = indexedImagesOf(std::move(pngs), options, sources.empty() ? std::string() : sources.front().path.string());
    ImageSet set{std::move(loaded.images), std::nullopt};
    if (loaded.converted) {
        const std::string what = sources.size() == 1 ? sources.front().name : std::to_string(sources.size()) + " pictures";
        set.note = cp852ToUtf8(member) + ": " + conversionNote(what, options, *loaded.converted);
    }
    return set;
}

std::string lowerAscii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace kalmir::tools
