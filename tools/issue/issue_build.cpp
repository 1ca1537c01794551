#include "tools/issue/issue_build.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "music/mod_loader.h"
#include "runtime/codepage.h"
#include "runtime/host_files.h"
#include "runtime/text.h"
#include "storage/archive_directory.h"
#include "storage/spp_header.h"
#include "storage/unpack.h"
#include "tools/image_codecs.h"
#include "tools/issue/article_source.h"
#include "tools/issue/issue_error.h"
#include "tools/issue/mag_text.h"
#include "tools/issue/menu_file.h"
#include "tools/tool_files.h"
#include "tools/quantize.h"

namespace kalmir::tools {

const std::vector<StartupResource> kStartupResources = {
    {"KALPIC.SPP", ResourceKind::Picture},  {"MODERNFO.SPP", ResourceKind::Font},
    {"TEXTURE.SPP", ResourceKind::Sprites}, {"TEXTUREP.SPP", ResourceKind::Palette},
    {"UTIL.SPP", ResourceKind::Sprites},    {"UTILP.SPP", ResourceKind::Palette},
    {"KALMIR.SPP", ResourceKind::Sprites},  {"KALMIRP.SPP", ResourceKind::Palette},
    {"LCD.SPP", ResourceKind::Font},        {"ANTIQUE.SPP", ResourceKind::Font},
    {"HUGE.SPP", ResourceKind::Font},       {"ITALICS.SPP", ResourceKind::Font},
    {"MENU.SPP", ResourceKind::Menu},       {"INTRO.SPP", ResourceKind::Article},
};

namespace {

// What start-up and the main screen leave room for.
constexpr unsigned kTitleWidth = 640, kTitleHeight = 480;
constexpr std::size_t kScrollIcons = 4;
constexpr unsigned kIconRoomWidth = 22 - 2 * 2, kIconRoomHeight = 24 - 2 * 2;  // 22 × 24 buttons, bevel 2
constexpr std::size_t kLogoSprites = 16, kLogoPieces = 6;
constexpr unsigned kLogoX = 120, kLogoY = 3, kLogoDigitGap = 40, kMenuBarY = 113;
constexpr std::size_t kMaxTextureSprites = 3;
constexpr std::size_t kMinModuleBytes = 1084;

std::string utf8(const std::string& cp852) { return cp852ToUtf8(cp852); }

// ISO 8859-2 from A0h on, for PSF fonts that carry no Unicode table and keep that order.
constexpr std::array<char16_t, 96> kIso8859_2 = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7, 0x00A8, 0x0160, 0x015E, 0x0164,
    0x0179, 0x00AD, 0x017D, 0x017B, 0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7,
    0x00B8, 0x0161, 0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170,
    0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// A source's bytes: a regular file of at most `maxBytes` (what it becomes can hold no more).
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path, std::uint64_t maxBytes, std::string_view what) {
    try {
        return readSourceFile(path, maxBytes, what);
    } catch (const std::runtime_error& e) {
        throw IssueError(e.what());
    }
}

std::string readText(const std::filesystem::path& path) {
    const auto bytes = readBytes(path, kMaxTextSourceBytes, "an article");
    return std::string(bytes.begin(), bytes.end());
}

Bitmap bitmapOf(const IndexedImage& image, const std::string& name) {
    if (image.width > 0xFFFF || image.height > 0xFFFF || std::size_t{image.width} * image.height + 4 > kMaxBitmapBlock)
        throw IssueError(name + ": " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                         " is too large for a sprite (width x height + 4 must stay within 65,535 bytes)");
    return Bitmap{static_cast<std::uint16_t>(image.width), static_cast<std::uint16_t>(image.height), image.pixels};
}

// The glyph of code page 852 code n is glyph n of the PSF.
Font fontInCodeOrder(const PsfFont& psf, const std::string& name) {
    if (psf.width != 8 || psf.bytesPerGlyph != psf.height || psf.height < 1 || psf.height > kMaxGlyphRows ||
        psf.glyphs.size() < 256 * psf.bytesPerGlyph)
        throw IssueError(name + ": needs 256 glyphs 8 pixels wide and 1 to 16 rows high");
    Font font;
    font.rowCount = static_cast<std::uint8_t>(psf.height);
    std::copy_n(psf.glyphs.begin(), 256 * psf.height, font.glyphs.begin());
    return font;
}

// The pictures of one resource as indexed images: paletted PNGs as they are; when any is of
// another colour type, all converted together to one palette (entry 0 transparent for
// sprites). Conversions are kept by member, so a palette made from a sprite's source gets
// the very palette of its set.
struct ImageSet {
    std::vector<IndexedImage> images;
    std::optional<std::string> note;  // the conversion, when there was one
};
using ConvertedImages = std::map<std::string, ImageSet>;

QuantizeOptions quantizeOptionsOf(const ResourceSpec& r) {
    const bool picture = r.kind == ResourceKind::Picture;
    return QuantizeOptions{r.colours.value_or(picture ? kDefaultPictureColours : kDefaultSpriteColours), r.dither.value_or(picture),
                           !picture};
}

const ImageSet& imagesOf(const Manifest& m, const ResourceSpec& r, const BuildOptions& options, ConvertedImages& converted) {
    if (auto it = converted.find(r.member); it != converted.end()) return it->second;
    std::vector<std::filesystem::path> paths;
    for (const auto& source : r.sources) paths.push_back(resolveSource(m, source, options.search));
    const QuantizeOptions q = quantizeOptionsOf(r);
    LoadedImages loaded = readImagesIndexed(paths, q);
    ImageSet set{std::move(loaded.images), std::nullopt};
    if (loaded.converted) {
        const std::string what = r.sources.size() == 1 ? r.sources.front() : std::to_string(r.sources.size()) + " pictures";
        set.note = utf8(r.member) + ": " + conversionNote(what, q, *loaded.converted);
    }
    return converted[r.member] = std::move(set);
}

// A palette's source image: a paletted PNG as it is; a true-colour one takes the palette of
// the sprites made from it (as they were converted), else is converted alone like sprites.
IndexedImage paletteImageOf(const Manifest& m, const ResourceSpec& r, const BuildOptions& options, ConvertedImages& converted) {
    AnyPng png = readAnyPng(resolveSource(m, r.sources.front(), options.search));
    if (png.indexed) return std::move(*png.indexed);
    for (const auto& other : m.resources) {
        if (other.kind != ResourceKind::Sprites) continue;
        for (std::size_t i = 0; i < other.sources.size(); ++i)
            if (other.sources[i] == r.sources.front()) return imagesOf(m, other, options, converted).images[i];
    }
    ResourceSpec alone = r;
    alone.kind = ResourceKind::Sprites;
    return imagesOf(m, alone, options, converted).images.front();
}

std::uint8_t methodOf(const std::vector<std::uint8_t>& file) { return file.size() > 24 ? file[24] : 0; }

std::vector<std::uint8_t> buildArticle(const std::filesystem::path& path, std::optional<std::uint8_t> method,
                                       std::vector<std::string>& warnings, std::size_t& content) {
    Article article = parseArticleSource(readText(path), path.filename().string(), &warnings);
    for (const auto& line : article.lines) content += line.size() + 1;
    const auto chosen = method ? method : article.method;
    return chosen ? writeMagText(article, *chosen) : writeMagTextSmallest(article);
}

MenuDefinition menuOf(const Manifest& m) {
    MenuDefinition menu;
    menu.issueNumber = m.issue;
    for (const auto& s : m.sections) {
        MenuSection section{s.title, s.heading, {}};
        for (const auto& item : s.items) section.items.push_back({item.caption, item.detail, item.nameAsStored.value_or(item.member)});
        menu.sections.push_back(std::move(section));
    }
    return menu;
}

std::vector<std::uint8_t> buildMenu(const Manifest& m, std::optional<std::uint8_t> method, std::size_t& content) {
    const MenuDefinition menu = menuOf(m);
    std::vector<std::uint8_t> best;
    for (std::uint8_t k = kMethodStored; k <= kMethodLzhuf; ++k) {
        if (method && k != *method) continue;
        auto file = writeMenuFile(menu, k);
        if (best.empty() || file.size() < best.size()) best = std::move(file);
    }
    content = readLe16(best, kMenuHeaderBytes + 2);
    return best;
}

std::vector<std::uint8_t> buildResource(const Manifest& m, const ResourceSpec& r, const BuildOptions& options,
                                        std::vector<std::string>& warnings, std::vector<std::string>& notes,
                                        ConvertedImages& conversions, std::size_t& content) {
    const auto source = [&](std::size_t i) { return resolveSource(m, r.sources.at(i), options.search); };
    const MethodChoice method = r.method;
    const auto noteOf = [&](const ImageSet& set) {
        if (set.note && std::find(notes.begin(), notes.end(), *set.note) == notes.end()) notes.push_back(*set.note);
    };
    switch (r.kind) {
        case ResourceKind::Picture: {
            const ImageSet& set = imagesOf(m, r, options, conversions);
            noteOf(set);
            const IndexedImage& image = set.images.front();
            if (image.width > 0xFFFF || image.height > 0xFFFF) throw IssueError("picture too large");
            content = std::size_t{image.width} * image.height;
            return encodePictureSpp(static_cast<std::uint16_t>(image.width), static_cast<std::uint16_t>(image.height),
                                    image.pixels, paletteFromPng(image).palette, method);
        }
        case ResourceKind::Palette: {
            const auto path = source(0);
            std::string ext = path.extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
            const DecodedPalette palette =
                ext == ".gpl" ? readGimpPalette(path) : paletteFromPng(paletteImageOf(m, r, options, conversions));
            content = std::size_t{palette.entryCount} * 3;
            return encodePaletteSpp(palette.palette, palette.entryCount, method);
        }
        case ResourceKind::Sprites: {
            const ImageSet& set = imagesOf(m, r, options, conversions);
            noteOf(set);
            std::vector<Bitmap> sprites;
            for (std::size_t i = 0; i < r.sources.size(); ++i) {
                sprites.push_back(bitmapOf(set.images[i], r.sources[i]));
                content += std::size_t{sprites.back().width} * sprites.back().height;
            }
            return encodeSpritesSpp(sprites, method);
        }
        case ResourceKind::Font: {
            const auto path = source(0);
            PsfFont psf = readPsf(path);
            Font font;
            if (r.encoding == "cp852") {
                font = fontInCodeOrder(psf, r.sources[0]);
                if (r.slant) slantFont(font);
            } else {
                if (r.encoding == "iso-8859-2") {
                    psf.unicode.assign(psf.glyphs.size() / std::max<std::uint32_t>(psf.bytesPerGlyph, 1), {});
                    for (std::size_t g = 0x20; g < 0x7F && g < psf.unicode.size(); ++g) psf.unicode[g] = {char32_t(g)};
                    for (std::size_t g = 0xA0; g < 0x100 && g < psf.unicode.size(); ++g)
                        psf.unicode[g] = {char32_t(kIso8859_2[g - 0xA0])};
                }
                FontConversion converted = fontFromPsf(psf, r.slant);
                font = converted.font;
                // Box-drawing and block pieces are often missing and rarely used; letters matter.
                std::string letters;
                for (auto code : converted.missing)
                    if (const char32_t u = cp852ToUnicode(code); u >= 0xC0 && u < 0x300 && u != 0xD7 && u != 0xF7) letters += utf8(std::string(1, static_cast<char>(code)));
                if (!letters.empty())
                    warnings.push_back(utf8(r.member) + ": no glyph in " + r.sources[0] + " for " + letters);
            }
            if (r.bold)
                for (std::size_t i = 0; i < std::size_t{font.rowCount} * 256; ++i)
                    font.glyphs[i] = static_cast<std::uint8_t>(font.glyphs[i] | (font.glyphs[i] >> 1));
            content = std::size_t{font.rowCount} * 256;
            return encodeFontSpp(font, method);
        }
        case ResourceKind::Article: return buildArticle(source(0), r.method, warnings, content);
        case ResourceKind::Menu: return buildMenu(m, r.method, content);
        case ResourceKind::Raw: {
            auto bytes = readBytes(source(0), kMaxArchiveBytes, "an archive member");
            content = bytes.size();
            return bytes;
        }
    }
    return {};
}

const BuiltMember* findMember(const BuiltIssue& issue, std::string_view name) {
    for (const auto& b : issue.members)
        if (upperName(b.member.name) == upperName(name)) return &b;
    return nullptr;
}

// Where a member comes from: its manifest line and its sources.
struct Place {
    long line = 0;
    std::vector<std::string> sources;
};

Place placeOf(const Manifest& m, std::string_view name) {
    for (const auto& r : m.resources)
        if (upperName(r.member) == upperName(name)) return {r.line, r.sources};
    for (const auto& s : m.sections)
        for (const auto& item : s.items)
            if (item.article && upperName(item.member) == upperName(name)) return {item.line, {*item.article}};
    return {};
}

// The checks that the reader's start-up makes possible only when they hold. Each message
// names the manifest line, the member and, where one picture is at fault, its source.
void checkStartup(const BuiltIssue& issue, const Manifest& m) {
    const std::string file = m.file.filename().string();
    const auto fail = [&](std::string_view member, std::optional<std::size_t> source, const std::string& text) {
        const Place place = placeOf(m, member);
        std::string where = std::string(member) + ": ";
        if (source && *source < place.sources.size()) where += place.sources[*source] + ": ";
        throw IssueError(placeText(file, place.line, where + text));
    };
    for (const auto& need : kStartupResources) {
        const BuiltMember* b = findMember(issue, need.name);
        if (!b)
            throw IssueError(placeText(file, 0, "the issue has no " + std::string(need.name) + " (" +
                                                    std::string(kindName(need.kind)) + "), which the reader loads at start-up"));
        if (b->kind != need.kind && b->kind != ResourceKind::Raw)
            fail(need.name, std::nullopt, "must be a " + std::string(kindName(need.kind)) + ", not a " + std::string(kindName(b->kind)));
    }
    const auto sprites = [&](std::string_view name) -> std::optional<std::vector<Bitmap>> {
        const BuiltMember* b = findMember(issue, name);
        if (b->kind != ResourceKind::Sprites) return std::nullopt;
        return decodeSpritesSpp(b->member.data);
    };
    if (const BuiltMember* pic = findMember(issue, "KALPIC.SPP"); pic->kind == ResourceKind::Picture) {
        const auto w = readLe16(pic->member.data, 29), h = readLe16(pic->member.data, 31);
        if (w != kTitleWidth || h != kTitleHeight)
            fail("KALPIC.SPP", 0, "the picture is " + std::to_string(w) + " x " + std::to_string(h) +
                                      "; the title picture fills the screen, 640 x 480");
    }
    if (auto icons = sprites("UTIL.SPP")) {
        if (icons->size() != kScrollIcons)
            fail("UTIL.SPP", std::nullopt, "holds " + std::to_string(icons->size()) +
                                               " sprites; the scroll buttons take 4 (first, previous, last, next)");
        for (std::size_t i = 0; i < icons->size(); ++i) {
            const Bitmap& icon = (*icons)[i];
            if (icon.width > kIconRoomWidth || icon.height > kIconRoomHeight)
                fail("UTIL.SPP", i, "a scroll icon of " + std::to_string(icon.width) + " x " + std::to_string(icon.height) +
                                        " does not fit inside its 22 x 24 button (18 x 20 within the bevel)");
        }
    }
    if (auto texture = sprites("TEXTURE.SPP")) {
        if (texture->empty() || texture->size() > kMaxTextureSprites)
            fail("TEXTURE.SPP", std::nullopt, "must hold 1 to 3 sprites, the first being the texture");
        if (texture->front().width == 0 || texture->front().height == 0) fail("TEXTURE.SPP", 0, "the texture is empty");
    }
    if (auto logo = sprites("KALMIR.SPP")) {
        if (logo->size() != kLogoSprites)
            fail("KALMIR.SPP", std::nullopt, "holds " + std::to_string(logo->size()) +
                                                 " sprites; the logo takes 16 (6 pieces, then the digits 0 to 9)");
        unsigned x = kLogoX;
        for (std::size_t i = 0; i < kLogoPieces; ++i) x += (*logo)[i].width;
        x += kLogoDigitGap;
        unsigned widestDigit = 0;
        for (std::size_t i = kLogoPieces; i < kLogoSprites; ++i) widestDigit = std::max<unsigned>(widestDigit, (*logo)[i].width);
        x += 3 * widestDigit;
        if (x > kScreenWidth)
            fail("KALMIR.SPP", std::nullopt, "the logo with three digits ends at x = " + std::to_string(x) +
                                                 "; the screen is 640 wide (it starts at x = 120)");
        for (std::size_t i = 0; i < logo->size(); ++i)
            if (kLogoY + (*logo)[i].height > kMenuBarY)
                fail("KALMIR.SPP", i, "a logo sprite " + std::to_string((*logo)[i].height) +
                                          " rows high runs into the menu bar at y = 113 (at most 110)");
    }
}

}  // namespace

std::vector<std::uint8_t> buildMember(const Manifest& manifest, const ResourceSpec& resource,
                                      const BuildOptions& options, std::vector<std::string>& warnings) {
    std::size_t content = 0;
    std::vector<std::string> notes;
    ConvertedImages converted;
    return buildResource(manifest, resource, options, warnings, notes, converted, content);
}

BuiltIssue buildIssue(const Manifest& m, const BuildOptions& options) {
    BuiltIssue issue;
    const std::string file = m.file.filename().string();
    // An item whose member the archive lacks would stop the reader with "Brak pliku.".
    std::set<std::string> names = {std::string(kMenuMember)};
    for (const auto& r : m.resources) names.insert(upperName(r.member));
    for (const auto& s : m.sections)
        for (const auto& item : s.items)
            if (item.article) names.insert(upperName(item.member));
    for (const auto& s : m.sections)
        for (const auto& item : s.items)
            if (!item.member.empty() && !names.contains(upperName(item.member)))
                throw IssueError(placeText(file, item.line, "item \"" + utf8(item.caption) + "\" opens \"" +
                                                                utf8(item.member) + "\", which the issue does not hold"));
    const auto add = [&](const std::string& name, ResourceKind kind, std::optional<std::uint16_t> attributes, long line,
                         const auto& make) {
        BuiltMember b;
        b.member.name = name;
        b.kind = kind;
        if (attributes) b.member.attributes = *attributes;
        try {
            b.member.data = make(b.contentBytes);
        } catch (const IssueError& e) {
            throw IssueError(placeText(file, line, utf8(name) + ": " + e.what()));
        } catch (const std::exception& e) {
            throw IssueError(placeText(file, line, utf8(name) + ": " + e.what()));
        }
        b.method = kind == ResourceKind::Raw ? 0 : methodOf(b.member.data);
        issue.members.push_back(std::move(b));
    };
    // Members kept as they are go into the archive unchanged: judged by their sizes alone
    // before any is read, they must fit in it together.
    std::uint64_t rawBytes = 0;
    for (const auto& r : m.resources) {
        if (r.kind != ResourceKind::Raw || r.sources.empty()) continue;
        std::uint64_t size = 0;
        const std::string problem =
            sourceProblem(resolveSource(m, r.sources[0], options.search), kMaxArchiveBytes, "an archive member", &size);
        if (!problem.empty()) throw IssueError(placeText(file, r.line, utf8(r.member) + ": " + problem));
        rawBytes += size;
        if (rawBytes > kMaxArchiveBytes)
            throw IssueError(placeText(file, r.line, "the members kept as they are hold more than an archive can "
                                                     "(at most 4 GB in all)"));
    }
    if (m.music) {
        const std::string problem = sourceProblem(resolveSource(m, *m.music, options.search), kMaxModuleBytes, "a module");
        if (!problem.empty()) throw IssueError(placeText(file, m.musicLine, "music: " + problem));
    }
    bool menuPlaced = false;
    ConvertedImages converted;
    for (const auto& r : m.resources) {
        menuPlaced = menuPlaced || upperName(r.member) == kMenuMember;
        add(r.nameAsStored.value_or(r.member), r.kind, r.attributes, r.line, [&](std::size_t& content) {
            return buildResource(m, r, options, issue.warnings, issue.notes, converted, content);
        });
    }
    if (!menuPlaced)
        add(std::string(kMenuMember), ResourceKind::Menu, std::nullopt, 0,
            [&](std::size_t& content) { return buildMenu(m, std::nullopt, content); });
    for (const auto& s : m.sections)
        for (const auto& item : s.items) {
            if (!item.article || findMember(issue, item.member)) continue;
            add(item.member, ResourceKind::Article, std::nullopt, item.line, [&](std::size_t& content) {
                return buildArticle(resolveSource(m, *item.article, options.search), item.method, issue.warnings, content);
            });
        }
    checkStartup(issue, m);
    try {
        issue.colours = colourBudget([&](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
            if (const BuiltMember* b = findMember(issue, name)) return b->member.data;
            return std::nullopt;
        });
    } catch (const IssueError& e) {
        throw IssueError(placeText(file, 0, e.what()));
    }
    if (!issue.colours.approximated.empty()) {
        long line = 0;
        for (const auto& r : m.resources)
            if (upperName(r.member) == issue.colours.fullAfter) line = r.line;
        throw IssueError(placeText(file, line, colourBudgetError(issue.colours)));
    }

    std::vector<ArchiveMember> members;
    ArchiveLayout layout{m.archiveSpare, {}};
    for (const auto& b : issue.members) {
        members.push_back(b.member);
        std::vector<std::uint8_t> padding;
        for (const auto& r : m.resources)
            if (upperName(r.member) == upperName(b.member.name)) padding = r.namePadding;
        layout.namePadding.push_back(std::move(padding));
    }
    try {
        issue.archive = buildFilesArchive(members, layout);
    } catch (const std::exception& e) {
        throw IssueError(placeText(file, 0, e.what()));
    }
    if (m.music) {
        const auto path = resolveSource(m, *m.music, options.search);
        try {
            issue.music = readBytes(path, kMaxModuleBytes, "a module");
        } catch (const IssueError& e) {
            throw IssueError(placeText(file, m.musicLine, std::string("music: ") + e.what()));
        }
        const bool signature = issue.music.size() >= kMinModuleBytes &&
                               (std::equal(issue.music.begin() + 1080, issue.music.begin() + 1084, "M.K.") ||
                                std::equal(issue.music.begin() + 1080, issue.music.begin() + 1084, "FLT4"));
        if (!signature)
            throw IssueError(placeText(file, m.musicLine, "music: " + *m.music + ": not a 31-sample module (no \"M.K.\" or \"FLT4\" at byte 1080)"));
    }
    return issue;
}

std::vector<std::string> buildReport(const BuiltIssue& issue) {
    std::vector<std::string> lines;
    for (const auto& b : issue.members) {
        char line[160];
        std::snprintf(line, sizeof line, "%-12s  %-7s  %7zu bytes -> %7zu stored%s", utf8(b.member.name).c_str(),
                      std::string(kindName(b.kind)).c_str(), b.contentBytes, b.member.data.size(),
                      b.kind == ResourceKind::Raw ? "" : (", method " + std::to_string(b.method)).c_str());
        lines.emplace_back(line);
    }
    return lines;
}

void writeIssue(const BuiltIssue& issue, const Manifest& m, const std::filesystem::path& dir) {
    // The files get the names the reader opens: its code page 852 names as UTF-8.
    const auto fileName = [&](const std::string& name) {
        const std::string utf8Name = cp852ToUtf8(name);
        if (!host::isSafeFileName(utf8Name))
            throw IssueError("\"" + host::printableName(utf8Name) + "\" cannot be a file name in " + shownPath(dir));
        return dir / utf8Name;
    };
    std::vector<OutputFile> outputs = {{fileName(m.archiveName), issue.archive}};
    if (!issue.music.empty()) outputs.push_back({fileName(m.musicName), issue.music});
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw IssueError(shownPath(dir) + ": " + ec.message());
    // Both or neither: an issue is never left half-updated.
    try {
        writeOutputFiles(outputs);
    } catch (const std::runtime_error& e) {
        throw IssueError(e.what());
    }
}

}  // namespace kalmir::tools
