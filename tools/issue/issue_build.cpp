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
#include "tools/issue/issue_error.h"
#include "tools/kinds/article.h"
#include "tools/kinds/menu.h"
#include "tools/kinds/sprites.h"
#include "tools/tool_files.h"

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

std::string utf8(const std::string& cp852) { return cp852ToUtf8(cp852); }

std::uint8_t methodOf(const std::vector<std::uint8_t>& file) { return file.size() > kMethodOffset ? file[kMethodOffset] : 0; }

std::vector<std::uint8_t> buildResource(const Manifest& m, const ResourceSpec& r, const BuildOptions& options,
                                        std::vector<std::string>& warnings, std::vector<std::string>& notes,
                                        ConvertedImages& conversions, std::size_t& content) {
    return kindCodec(r.kind).encode(EncodeContext{m, r, options.search, warnings, notes, conversions}, content);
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
        const auto w = readLe16(pic->member.data, kParam1Offset), h = readLe16(pic->member.data, kParam2Offset);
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
            [&](std::size_t& content) { return encodeMenuFile(m, std::nullopt, content); });
    for (const auto& s : m.sections)
        for (const auto& item : s.items) {
            if (!item.article || findMember(issue, item.member)) continue;
            add(item.member, ResourceKind::Article, std::nullopt, item.line, [&](std::size_t& content) {
                return encodeArticleFile(resolveSource(m, *item.article, options.search), item.method, issue.warnings, content);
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
            issue.music = readSourceBytes(path, kMaxModuleBytes, "a module");
        } catch (const IssueError& e) {
            throw IssueError(placeText(file, m.musicLine, std::string("music: ") + e.what()));
        }
        // The reader's own parse: a module it would refuse is not built into the issue.
        LoadedModule parsed;
        if (const ModResult result = parseModule(issue.music, parsed); result != ModResult::Loaded)
            throw IssueError(placeText(file, m.musicLine, "music: " + *m.music + ": " + std::string(modResultText(result))));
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
