#include "tools/issue/issue_check.h"

#include <cstring>
#include <map>
#include <set>

#include "app/startup.h"
#include "magazine/article.h"
#include "music/background_music.h"
#include "music/mod_loader.h"
#include "platform/platform.h"
#include "runtime/codepage.h"
#include "runtime/exit.h"
#include "runtime/host_files.h"
#include "runtime/text.h"
#include "storage/archive_directory.h"
#include "storage/spp_header.h"
#include "storage/virtual_file.h"
#include "tools/kinds/article_source.h"
#include "tools/issue/issue_build.h"
#include "tools/issue_error.h"
#include "tools/kinds/mag_text.h"
#include "tools/issue/manifest.h"
#include "tools/kinds/menu_file.h"
#include "tools/kinds/image_codecs.h"
#include "tools/kinds/kinds.h"
#include "tools/tool_files.h"

namespace kalmir::tools {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kArchiveFile = kIssueArchive;
constexpr std::string_view kModuleFile = kBackgroundModule;
// The fonts of the text slots 0, 1 and 2; the other slots are empty.
constexpr std::array<std::string_view, 3> kSlotFonts = {kMainFontFile, kItalicsFontFile, kHugeFontFile};

// How the reader ends on a file of the issue: its exit report's line.
std::string readerEnds(std::int16_t code) { return "the reader ends with \"" + cp852ToUtf8(exitCodeText(code)) + "\""; }
const std::string kNoFile = readerEnds(kExitFileNotFound);
const std::string kBadFormat = readerEnds(kExitBadFormat);

// The type tag the reader's loader checks, if it checks one.
std::string_view tagOf(ResourceKind kind) {
    // An empty result tells checkIssue to leave out the header test for this kind.
    const KindCodec& k = kindCodec(kind);
    return k.loaderChecksTag ? k.tag : std::string_view();
}

// For messages only; the header comparison uses the tag with its padding spaces.
std::string trimmed(std::string_view tag) {
    std::string s(tag);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Holds references to the image and the directory, so both must outlive it; in checkIssue they are
// locals of the same function.
struct Checker {
    CheckReport report;
    const Bytes& image;
    const ArchiveDirectory& dir;
    std::map<std::string, Font> fonts;  // the text fonts that could be read

    // Takes the member's name in code page 852 and converts it here. The reason is stored as it
    // comes, so callers convert any names they put into it.
    void add(std::string_view member, std::string reason, bool fatal) {
        report.findings.push_back({cp852ToUtf8(std::string(member)), std::move(reason), fatal});
    }

    // The bytes of the member the reader opens for `name`, or nothing (reported) when the
    // archive lacks it or it lies outside.
    std::optional<std::span<const std::uint8_t>> member(std::string_view name, const std::string& whyNeeded) {
        const auto i = findArchiveEntry(dir, name);
        if (!i) {
            add(name, "missing; " + whyNeeded + ", and " + std::string(kNoFile), true);
            return std::nullopt;
        }
        // This counts on checkIssue having gone through all the entries before its first call to
        // this method.
        return memberBytes(image, dir, dir.entries[*i]);  // one outside is reported already
    }

    // Follows the font slot through the text and gathers the characters that would draw nothing,
    // by slot. Collecting them in sets first means that a letter used a hundred times appears once
    // in one finding. An article that cannot be read gets a single fatal finding and no further
    // checks.
    void checkArticle(std::string_view name, std::span<const std::uint8_t> file) {
        Article article;
        try {
            article = readMagText(file);
        } catch (const std::exception& e) {
            add(name, std::string("cannot be read (") + e.what() + "); the reader shows \"Błąd przy ładowaniu\"", true);
            return;
        }
        std::map<std::size_t, std::set<std::uint8_t>> emptyGlyphs;  // by font slot
        std::size_t slot = 0;
        for (std::size_t n = 0; n < article.lines.size(); ++n) {
            const std::string& line = article.lines[n];
            // Only a warning, and the scan below still covers the whole line, the cut part
            // included.
            if (const std::size_t glyphs = glyphCount(line); glyphs > kGlyphsPerLine)
                add(name, "line " + std::to_string(n + 1) + " has " + std::to_string(glyphs) + " glyphs; the reader shows " +
                              std::to_string(kGlyphsPerLine) + " and cuts the rest",
                    false);
            // The font, from the control pairs; every page starts again in font 0.
            if (n % static_cast<std::size_t>(kPageLines) == 0) slot = 0;
            for (std::size_t i = 0; i < line.size(); ++i) {
                const auto c = static_cast<std::uint8_t>(line[i]);
                if (c == kControlByte) {
                    // A control byte and the byte after it form a pair whose upper four bits
                    // choose the slot: 0x1F selects slot 1. The slot carries over to the following
                    // lines until the page ends. A control byte at the very end of a line changes
                    // nothing.
                    if (i + 1 < line.size()) slot = static_cast<std::uint8_t>(line[i + 1]) >> 4;
                    ++i;
                    continue;
                }
                // A space draws nothing in any font, so its empty glyph is no finding.
                if (c == ' ') continue;
                // Four bits can name slots up to 15, but only 0 to 2 have a font, so any other
                // character in a higher slot counts as not drawn.
                if (slot >= kSlotFonts.size()) {
                    emptyGlyphs[slot].insert(c);
                    continue;
                }
                const auto font = fonts.find(std::string(kSlotFonts[slot]));
                // A font that is missing or could not be decoded has its own finding from the
                // start-up pass, so its letters are not judged here.
                if (font == fonts.end()) continue;
                bool blank = true;
                // A glyph is rowCount entries in a row, starting at code times rowCount: with 16
                // rows, code 65 takes entries 1040 to 1055. It is blank when all of them are 0.
                // Since c can be any byte value, the table has to cover all 256 codes.
                for (std::size_t r = 0; r < font->second.rowCount; ++r)
                    blank = blank && font->second.glyphs[std::size_t{c} * font->second.rowCount + r] == 0;
                if (blank) emptyGlyphs[slot].insert(c);
            }
        }
        for (const auto& [fontSlot, codes] : emptyGlyphs) {
            std::string letters;
            for (const std::uint8_t c : codes) letters += cp852ToUtf8(std::string(1, static_cast<char>(c)));
            // For a slot with a font the finding goes under the font's member, since the glyph is
            // lacking there; for an empty slot it goes under the article.
            if (fontSlot < kSlotFonts.size())
                add(kSlotFonts[fontSlot], "no glyph for \"" + letters + "\", which " + cp852ToUtf8(std::string(name)) + " uses", false);
            else
                add(name, "text in font " + std::to_string(fontSlot) + ", an empty slot: \"" + letters + "\" is not drawn", false);
        }
    }
};

}  // namespace

// Warnings do not count, so a report with nothing but warnings gives false.
bool CheckReport::readerFails() const {
    for (const auto& f : findings)
        if (f.fatal) return true;
    return false;
}

std::vector<std::string> CheckReport::lines() const {
    std::vector<std::string> out;
    for (const auto& f : findings) out.push_back(f.member + ": " + (f.fatal ? "" : "warning: ") + f.reason);
    return out;
}

namespace {

// The bytes of one file, or nothing when it is missing; any other failure is a one-line error.
std::optional<Bytes> checkedRead(const std::string& shown, host::HostError error, Bytes&& bytes) {
    switch (error) {
        case host::HostError::None: return std::move(bytes);
        case host::HostError::NotFound:
        case host::HostError::PathNotFound: return std::nullopt;
        case host::HostError::IsFolder:
        case host::HostError::NotRegular: throw IssueError(host::printableName(shown) + ": not a regular file");
        default: throw IssueError(host::printableName(shown) + ": cannot be read (" + host::errorText(error) + ")");
    }
}

}  // namespace

IssueFileReader folderFiles(const std::filesystem::path& dir) {
    return [dir](std::string_view fileName) -> std::optional<Bytes> {
        const std::filesystem::path path = dir / std::filesystem::path(cp852ToUtf8(std::string(fileName)));
        Bytes bytes;
        const host::HostError error = host::readWholeFile(path, kMaxArchiveBytes, bytes);
        return checkedRead(path.string(), error, std::move(bytes));
    };
}

IssueFileReader openedIssueFiles() {
    return [](std::string_view fileName) -> std::optional<Bytes> {
        const std::string name = cp852ToUtf8(std::string(fileName));
        const std::string shown = host::issueFiles.inMemory ? name : host::issuePath(name).string();
        Bytes bytes;
        const host::HostError error = host::readWholeIssueFile(name, kMaxArchiveBytes, bytes);
        return checkedRead(shown, error, std::move(bytes));
    };
}

CheckReport checkIssue(const IssueFileReader& read) {
    const std::optional<Bytes> image = read(kArchiveFile);
    if (!image) return CheckReport{{{std::string(kArchiveFile), "missing; " + std::string(kNoFile), true}}, std::nullopt};
    const ArchiveListing listing = readArchiveDirectory(*image);
    if (!listing.directory)
        return CheckReport{{{std::string(kArchiveFile), listing.error + "; " + std::string(kBadFormat), true}}, std::nullopt};
    Checker c{{}, *image, *listing.directory, {}};

    // Members outside the archive: cut short, or a directory that points past its end.
    for (const ArchiveEntry& e : c.dir.entries) {
        if (e.nameLength > kMaxMemberName)
            c.add(e.name, "its name length byte is " + std::to_string(e.nameLength) + ", so the reader never finds it", false);
        if (!memberBytes(*image, c.dir, e))
            c.add(e.name, "lies outside the archive (" + std::to_string(e.size) + " bytes at offset " + std::to_string(e.offset) +
                              "; the archive holds " +
                              std::to_string(image->size() - std::min<std::size_t>(image->size(), c.dir.dataStart)) +
                              " bytes of members); the reader ends with a read error",
                  true);
    }

    // The resources of start-up, as the reader would load them.
    for (const StartupResource& need : kStartupResources) {
        const auto file = c.member(need.name, "the reader loads it at start-up");
        if (!file) continue;
        const std::string_view tag = tagOf(need.kind);
        if (!tag.empty() && !headerMatches(*file, tag)) {
            c.add(need.name, "not a \"" + trimmed(tag) + "\" file; " + std::string(kBadFormat), true);
            continue;
        }
        try {
            switch (need.kind) {
                case ResourceKind::Picture: decodePictureSpp(*file); break;
                case ResourceKind::Palette: decodePaletteSpp(*file); break;
                case ResourceKind::Sprites: decodeSpritesSpp(*file); break;
                case ResourceKind::Font: c.fonts[std::string(need.name)] = decodeFontSpp(*file); break;
                default: break;
            }
        } catch (const std::exception& e) {
            c.add(need.name, std::string("cannot be read: ") + e.what(), true);
        }
    }

    // The menu: every member its items name, and every article among them.
    std::set<std::string> articles = {std::string(kIntroductionFile)};
    if (const auto menu = c.member(kMenuMember, "the reader reads the menu from it")) {
        try {
            const MenuDefinition definition = readMenuFile(*menu);
            for (const auto& section : definition.sections)
                for (const auto& item : section.items) {
                    if (item.fileName.empty()) continue;
                    if (!findArchiveEntry(c.dir, item.fileName)) {
                        c.add(item.fileName, "missing; the menu item \"" + cp852ToUtf8(item.caption) + "\" opens it, and " +
                                                 std::string(kNoFile),
                              true);
                        continue;
                    }
                    articles.insert(upperName(item.fileName));
                }
        } catch (const std::exception& e) {
            c.add(kMenuMember, std::string("cannot be read: ") + e.what(), true);
        }
    }
    for (const std::string& name : articles) {
        const auto i = findArchiveEntry(c.dir, name);
        if (!i) continue;  // reported
        if (const auto file = memberBytes(*image, c.dir, c.dir.entries[*i])) c.checkArticle(name, *file);
    }

    // The colour budget, when the sprites and palettes can be read.
    try {
        c.report.colours = colourBudget([&](std::string_view name) -> std::optional<Bytes> {
            const auto i = findArchiveEntry(c.dir, name);
            if (!i) return std::nullopt;
            const auto bytes = memberBytes(*image, c.dir, c.dir.entries[*i]);
            if (!bytes) return std::nullopt;
            return Bytes(bytes->begin(), bytes->end());
        });
        if (!c.report.colours->approximated.empty())
            c.add(c.report.colours->fullAfter.empty() ? "TEXTURE.SPP" : c.report.colours->fullAfter,
                  colourBudgetReason(*c.report.colours), false);
    } catch (const IssueError&) {
        // An unreadable sprite or palette is reported above.
    }

    // The module: a refused one leaves the music silent.
    if (const std::optional<Bytes> module = read(kModuleFile)) {
        const ModResult result = loadModuleBytes(*module, kModuleFile, platform::freeMemoryBytes());
        if (result == ModResult::NotRecognised)
            c.add(kModuleFile, "not a module the reader plays (no \"M.K.\" or \"FLT4\", or a pattern past 127); the music is silent", false);
        else if (result == ModResult::TooLarge)
            c.add(kModuleFile, "larger than the reader's free memory; the music is silent", false);
    } else {
        c.add(kModuleFile, "missing; with a sound device chosen " + std::string(kNoFile), true);
    }
    return std::move(c.report);
}

}  // namespace kalmir::tools
