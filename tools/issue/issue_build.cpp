#include "tools/issue/issue_build.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "app/startup.h"
#include "graphics/buttons.h"
#include "magazine/menu.h"
#include "music/mod_loader.h"
#include "platform/platform.h"
#include "runtime/codepage.h"
#include "runtime/host_files.h"
#include "runtime/text.h"
#include "storage/archive_directory.h"
#include "storage/spp_header.h"
#include "storage/unpack.h"
#include "tools/issue_error.h"
#include "tools/kinds/sprites.h"
#include "tools/tool_files.h"

namespace kalmir::tools {

namespace {

ResourceKind kindOfLoad(StartupLoad load) {
    switch (load) {
        case StartupLoad::PictureFile: return ResourceKind::Picture;
        case StartupLoad::FontFile: return ResourceKind::Font;
        case StartupLoad::SpritesFile: return ResourceKind::Sprites;
        case StartupLoad::PaletteFile: return ResourceKind::Palette;
        case StartupLoad::MenuFile: return ResourceKind::Menu;
        case StartupLoad::ArticleFile: return ResourceKind::Article;
    }
    return ResourceKind::Raw;
}

std::vector<StartupResource> startupResources() {
    std::vector<StartupResource> out;
    for (const kalmir::StartupResource& r : kalmir::kStartupResources) out.push_back({r.name, kindOfLoad(r.load)});
    return out;
}

}  // namespace

const std::vector<StartupResource> kStartupResources = startupResources();

namespace {

// What start-up and the main screen leave room for: the title picture fills the screen; the
// scroll icons sit inside their buttons' bevel; the logo stands above the menu bar; the
// texture takes at most the three shades of the buttons.
constexpr unsigned kTitleWidth = platform::kScreenWidth, kTitleHeight = platform::kScreenHeight;
constexpr ButtonRow kScrollButton = kButtonRows[2];
constexpr unsigned kIconRoomWidth = kScrollButton.width - 2u * kScrollButton.bevel;
constexpr unsigned kIconRoomHeight = kScrollButton.height - 2u * kScrollButton.bevel;
constexpr std::size_t kMaxTextureSprites = std::tuple_size_v<decltype(ButtonState::buttonTextures)>;

std::string utf8(const std::string& cp852) { return cp852ToUtf8(cp852); }

std::uint8_t methodOf(const std::vector<std::uint8_t>& file) { return file.size() > kMethodOffset ? file[kMethodOffset] : 0; }

// ---- the manifest resolved: every source found and read and every name upper-cased, once ----

// The path of a source: as given when absolute, else the first that exists of the manifest's
// folder and the search folders (the manifest's folder when none does).
std::filesystem::path resolveSource(const Manifest& manifest, const std::string& source,
                                    const std::vector<std::filesystem::path>& search) {
    const std::filesystem::path p(source);
    if (p.is_absolute()) return p;
    const std::filesystem::path local = manifest.file.parent_path() / p;
    if (std::filesystem::exists(local)) return local;
    for (const auto& dir : search)
        if (std::filesystem::exists(dir / p)) return dir / p;
    return local;
}

struct ResolvedSource {
    std::string name;                      // as the manifest writes it
    std::filesystem::path path;            // where it was found
    const std::vector<std::uint8_t>* bytes = nullptr;   // once read
};

// A member the manifest makes: a [[resource]], or an item's article (made when no member
// before it has its name).
struct ResolvedMember {
    const ResourceSpec* resource = nullptr;
    const ItemSpec* item = nullptr;
    std::string member;                    // code page 852, as the manifest names it
    std::string key;                       // the name upper-cased, as every comparison takes it
    std::string storedKey;                 // the name the archive stores, upper-cased
    ResourceKind kind = ResourceKind::Raw;
    std::vector<ResolvedSource> sources;
    long line = 0;
    const KindCodec* codec = nullptr;      // the kind's row of the table of kinds
};

struct ResolvedManifest {
    const Manifest& manifest;
    std::span<const KindCodec> kinds;      // the table of kinds, by ResourceKind
    std::string file;                      // the manifest's file name, for messages
    std::vector<ResolvedMember> resources;
    std::vector<ResolvedMember> articles;
    std::vector<std::pair<const ItemSpec*, std::string>> items;   // every item with its member's key
    std::optional<ResolvedSource> music;
    MenuDefinition menu;
    std::map<std::filesystem::path, std::vector<std::uint8_t>> files;   // every source file, read once
};

const KindCodec* codecOf(std::span<const KindCodec> kinds, ResourceKind kind) {
    return &kinds[static_cast<std::size_t>(kind)];
}

ResolvedMember resolveResource(const Manifest& m, std::span<const KindCodec> kinds, const ResourceSpec& r,
                               const BuildOptions& options) {
    ResolvedMember out{&r, nullptr, r.member, upperName(r.member), {}, r.kind, {}, r.line, codecOf(kinds, r.kind)};
    out.storedKey = r.nameAsStored ? upperName(*r.nameAsStored) : out.key;
    for (const auto& source : r.sources) out.sources.push_back({source, resolveSource(m, source, options.search)});
    return out;
}

ResolvedManifest resolveManifest(const Manifest& m, const BuildOptions& options) {
    ResolvedManifest out{m, resourceKinds(), m.file.filename().string(), {}, {}, {}, std::nullopt, menuOf(m), {}};
    for (const auto& r : m.resources) out.resources.push_back(resolveResource(m, out.kinds, r, options));
    std::set<std::string> made;   // an article named by several items is made from the first
    for (const auto& s : m.sections)
        for (const auto& item : s.items) {
            const std::string& key = out.items.emplace_back(&item, upperName(item.member)).second;
            if (!item.article || !made.insert(key).second) continue;
            out.articles.push_back({nullptr, &item, item.member, key, key, ResourceKind::Article,
                                    {{*item.article, resolveSource(m, *item.article, options.search)}}, item.line,
                                    codecOf(out.kinds, ResourceKind::Article)});
        }
    if (m.music) out.music = ResolvedSource{*m.music, resolveSource(m, *m.music, options.search)};
    return out;
}

// Reads the member's sources that are not read yet, each file once.
void readSources(ResolvedManifest& resolved, ResolvedMember& r) {
    for (ResolvedSource& source : r.sources) {
        if (source.bytes) continue;
        auto it = resolved.files.find(source.path);
        if (it == resolved.files.end()) {
            const SourceLimit limit = r.codec->textSources ? sourceLimit(*r.codec, source.path) : r.codec->source;
            it = resolved.files.emplace(source.path, readSourceFile(source.path, limit.maxBytes, limit.what)).first;
        }
        source.bytes = &it->second;
    }
}

// ---- encoding the members ------------------------------------------------------------------

// Reads every source file once and converts every set of pictures once, for the kinds'
// encoders. Conversions are kept by member, so a palette made from a sprite's source gets the
// very palette of its set.
struct MemberEncoder {
    ResolvedManifest& resolved;
    std::map<std::string, ImageSet> converted;

    std::vector<KindSource> sourcesOf(ResolvedMember& r) {
        readSources(resolved, r);
        std::vector<KindSource> out;
        for (const ResolvedSource& source : r.sources) out.push_back({source.name, source.path, *source.bytes});
        return out;
    }

    const ImageSet& imagesOf(ResolvedMember& r, ResourceKind convertedAs) {
        if (auto it = converted.find(r.key); it != converted.end()) return it->second;
        return converted[r.key] =
                   convertImages(r.member, sourcesOf(r), {convertedAs, r.resource->colours, r.resource->dither});
    }

    // A palette's image: a paletted PNG as it is; a true-colour one takes the palette of the
    // sprites made from it (as they were converted), else is converted alone like sprites.
    std::pair<const ImageSet*, std::size_t> paletteImageOf(ResolvedMember& r, const KindSource& source) {
        AnyPng png = decodeAnyPng(source.bytes, source.path.string());
        if (png.indexed) return {&(converted[r.key] = ImageSet{{std::move(*png.indexed)}, std::nullopt}), 0};
        for (ResolvedMember& other : resolved.resources) {
            if (other.kind != ResourceKind::Sprites) continue;
            for (std::size_t i = 0; i < other.sources.size(); ++i)
                if (other.sources[i].name == source.name) return {&imagesOf(other, ResourceKind::Sprites), i};
        }
        return {&imagesOf(r, ResourceKind::Sprites), 0};
    }

    // The member's bytes; a note on a conversion of its pictures goes to `notes`, once.
    Encoded encode(ResolvedMember& r, std::vector<std::string>& notes) {
        KindInput in;
        in.member = r.member;
        if (r.resource) {
            in.method = r.resource->method;
            in.slant = r.resource->slant;
            in.bold = r.resource->bold;
            in.encoding = r.resource->encoding;
        } else if (r.item) {
            in.method = r.item->method;
        }
        if (r.kind == ResourceKind::Picture || r.kind == ResourceKind::Sprites) {
            in.images = &imagesOf(r, r.kind);
            if (in.images->note && std::find(notes.begin(), notes.end(), *in.images->note) == notes.end())
                notes.push_back(*in.images->note);
        }
        in.sources = sourcesOf(r);
        if (r.kind == ResourceKind::Palette && !isGimpPalette(in.sources.front().path))
            std::tie(in.images, in.imageIndex) = paletteImageOf(r, in.sources.front());
        if (r.kind == ResourceKind::Menu) in.menu = &resolved.menu;
        return r.codec->encode(in);
    }
};

const BuiltMember* findMember(const BuiltIssue& issue, const std::vector<std::string>& keys, std::string_view key) {
    for (std::size_t i = 0; i < issue.members.size(); ++i)
        if (keys[i] == key) return &issue.members[i];
    return nullptr;
}

// Where a member comes from: its manifest line and its sources.
struct Place {
    // Stays 0 when no manifest line names the member, as for a menu made from the sections alone.
    long line = 0;
    std::vector<std::string> sources;
};

Place placeOf(const ResolvedManifest& resolved, std::string_view key) {
    for (const auto* list : {&resolved.resources, &resolved.articles})
        for (const ResolvedMember& r : *list)
            if (r.key == key) {
                Place place{r.line, {}};
                for (const auto& source : r.sources) place.sources.push_back(source.name);
                return place;
            }
    return {};
}

// The checks that the reader's start-up makes possible only when they hold. Each message
// names the manifest line, the member and, where one picture is at fault, its source.
void checkStartup(const BuiltIssue& issue, const std::vector<std::string>& keys, const ResolvedManifest& resolved) {
    const std::string& file = resolved.file;
    const auto fail = [&](std::string_view member, std::optional<std::size_t> source, const std::string& text) {
        const Place place = placeOf(resolved, member);
        std::string where = std::string(member) + ": ";
        if (source && *source < place.sources.size()) where += place.sources[*source] + ": ";
        throw IssueError(placeText(file, place.line, where + text));
    };
    const auto find = [&](std::string_view name) { return findMember(issue, keys, name); };
    for (const auto& need : kStartupResources) {
        const BuiltMember* b = find(need.name);
        if (!b)
            throw IssueError(placeText(file, 0, "the issue has no " + std::string(need.name) + " (" +
                                                    std::string(kindName(need.kind)) + "), which the reader loads at start-up"));
        if (b->kind != need.kind && b->kind != ResourceKind::Raw)
            fail(need.name, std::nullopt, "must be a " + std::string(kindName(need.kind)) + ", not a " + std::string(kindName(b->kind)));
    }
    const auto sprites = [&](std::string_view name) -> std::optional<std::vector<Bitmap>> {
        const BuiltMember* b = find(name);
        if (b->kind != ResourceKind::Sprites) return std::nullopt;
        return decodeSpritesSpp(b->member.data);
    };
    if (const BuiltMember* pic = find(kTitlePictureFile); pic->kind == ResourceKind::Picture) {
        const auto w = readLe16(pic->member.data, kParam1Offset), h = readLe16(pic->member.data, kParam2Offset);
        if (w != kTitleWidth || h != kTitleHeight)
            fail(kTitlePictureFile, 0, "the picture is " + std::to_string(w) + " x " + std::to_string(h) +
                                      "; the title picture fills the screen, " + std::to_string(kTitleWidth) + " x " +
                                      std::to_string(kTitleHeight));
    }
    if (auto icons = sprites(kIconsFile)) {
        if (icons->size() != kScrollIcons)
            fail(kIconsFile, std::nullopt, "holds " + std::to_string(icons->size()) +
                                               " sprites; the scroll buttons take " + std::to_string(kScrollIcons) + " (first, previous, last, next)");
        for (std::size_t i = 0; i < icons->size(); ++i) {
            const Bitmap& icon = (*icons)[i];
            if (icon.width > kIconRoomWidth || icon.height > kIconRoomHeight)
                fail(kIconsFile, i, "a scroll icon of " + std::to_string(icon.width) + " x " + std::to_string(icon.height) +
                                        " does not fit inside its " + std::to_string(kScrollButton.width) + " x " +
                                        std::to_string(kScrollButton.height) + " button (" + std::to_string(kIconRoomWidth) +
                                        " x " + std::to_string(kIconRoomHeight) + " within the bevel)");
        }
    }
    if (auto texture = sprites(kTextureFile)) {
        if (texture->empty() || texture->size() > kMaxTextureSprites)
            fail(kTextureFile, std::nullopt, "must hold 1 to " + std::to_string(kMaxTextureSprites) + " sprites, the first being the texture");
        if (texture->front().width == 0 || texture->front().height == 0) fail(kTextureFile, 0, "the texture is empty");
    }
    if (auto logo = sprites(kLogoFile)) {
        if (logo->size() != kLogoSprites)
            fail(kLogoFile, std::nullopt, "holds " + std::to_string(logo->size()) +
                                                 " sprites; the logo takes " + std::to_string(kLogoSprites) + " (" + std::to_string(kLogoPieces) +
                                                 " pieces, then the digits 0 to 9)");
        // The widest digit three times: the issue number the logo can show that ends furthest right.
        std::size_t widest = kLogoFirstDigit;
        for (std::size_t i = kLogoFirstDigit; i < kLogoSprites; ++i)
            if ((*logo)[i].width > (*logo)[widest].width) widest = i;
        const std::vector<LogoPiece> pieces = logoLayout(*logo, std::string(3, static_cast<char>('0' + (widest - kLogoFirstDigit))));
        const unsigned x = pieces.back().x + (*logo)[pieces.back().sprite].width;
        if (x > platform::kScreenWidth)
            fail(kLogoFile, std::nullopt, "the logo with three digits ends at x = " + std::to_string(x) +
                                                 "; the screen is " + std::to_string(platform::kScreenWidth) +
                                                 " wide (it starts at x = " + std::to_string(kLogoX) + ")");
        for (std::size_t i = 0; i < logo->size(); ++i)
            if (kLogoY + (*logo)[i].height > kBarY)
                fail(kLogoFile, i, "a logo sprite " + std::to_string((*logo)[i].height) +
                                          " rows high runs into the menu bar at y = " + std::to_string(kBarY) +
                                          " (at most " + std::to_string(kBarY - kLogoY) + ")");
    }
}

}  // namespace

std::vector<std::uint8_t> buildMember(const Manifest& manifest, const ResourceSpec& resource,
                                      const BuildOptions& options, std::vector<std::string>& warnings) {
    ResolvedManifest resolved = resolveManifest(manifest, options);
    MemberEncoder encoder{resolved, {}};
    std::vector<std::string> notes;
    ResolvedMember member = resolveResource(manifest, resolved.kinds, resource, options);
    Encoded built = encoder.encode(member, notes);
    warnings.insert(warnings.end(), built.warnings.begin(), built.warnings.end());
    return std::move(built.bytes);
}

BuiltIssue buildIssue(const Manifest& m, const BuildOptions& options) {
    BuiltIssue issue;
    ResolvedManifest resolved = resolveManifest(m, options);
    const std::string& file = resolved.file;
    // An item whose member the archive lacks would stop the reader with "Brak pliku.".
    std::set<std::string> names = {std::string(kMenuMember)};
    for (const auto* list : {&resolved.resources, &resolved.articles})
        for (const ResolvedMember& r : *list) names.insert(r.key);
    for (const auto& [item, key] : resolved.items)
        if (!item->member.empty() && !names.contains(key))
            throw IssueError(placeText(file, item->line, "item \"" + utf8(item->caption) + "\" opens \"" +
                                                             utf8(item->member) + "\", which the issue does not hold"));
    // Members kept as they are go into the archive unchanged: judged by their sizes alone
    // before any is read, they must fit in it together.
    std::uint64_t rawBytes = 0;
    for (const ResolvedMember& r : resolved.resources) {
        if (r.kind != ResourceKind::Raw || r.sources.empty()) continue;
        std::uint64_t size = 0;
        const std::string problem = sourceProblem(r.sources[0].path, kMaxArchiveBytes, "an archive member", &size);
        if (!problem.empty()) throw IssueError(placeText(file, r.line, utf8(r.member) + ": " + problem));
        rawBytes += size;
        if (rawBytes > kMaxArchiveBytes)
            throw IssueError(placeText(file, r.line, "the members kept as they are hold more than an archive can "
                                                     "(at most 4 GB in all)"));
    }
    if (resolved.music) {
        const std::string problem = sourceProblem(resolved.music->path, kMaxModuleBytes, "a module");
        if (!problem.empty()) throw IssueError(placeText(file, m.musicLine, "music: " + problem));
    }

    // Every member in archive order: the resources, the menu when none of them is it, then the
    // items' articles. `keys` holds each stored name upper-cased, as the reader compares them.
    MemberEncoder encoder{resolved, {}};
    std::vector<std::string> keys;
    ResolvedMember menu{nullptr, nullptr, std::string(kMenuMember), std::string(kMenuMember), std::string(kMenuMember),
                        ResourceKind::Menu, {}, 0, codecOf(resolved.kinds, ResourceKind::Menu)};
    const auto add = [&](ResolvedMember& r) {
        BuiltMember b;
        b.member.name = r.resource ? r.resource->nameAsStored.value_or(r.member) : r.member;
        b.kind = r.kind;
        if (r.resource && r.resource->attributes) b.member.attributes = *r.resource->attributes;
        try {
            Encoded built = encoder.encode(r, issue.notes);
            b.member.data = std::move(built.bytes);
            b.contentBytes = built.contentBytes;
            issue.warnings.insert(issue.warnings.end(), built.warnings.begin(), built.warnings.end());
        } catch (const std::exception& e) {
            throw IssueError(placeText(file, r.line, utf8(b.member.name) + ": " + e.what()));
        }
        b.method = r.kind == ResourceKind::Raw ? 0 : methodOf(b.member.data);
        keys.push_back(r.storedKey);
        issue.members.push_back(std::move(b));
    };
    bool menuPlaced = false;
    for (ResolvedMember& r : resolved.resources) {
        menuPlaced = menuPlaced || r.key == kMenuMember;
        add(r);
    }
    if (!menuPlaced) add(menu);
    for (ResolvedMember& r : resolved.articles)
        if (!findMember(issue, keys, r.key)) add(r);
    checkStartup(issue, keys, resolved);
    try {
        issue.colours = colourBudget([&](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
            if (const BuiltMember* b = findMember(issue, keys, upperName(name))) return b->member.data;
            return std::nullopt;
        });
    } catch (const IssueError& e) {
        throw IssueError(placeText(file, 0, e.what()));
    }
    if (!issue.colours.approximated.empty()) {
        long line = 0;
        for (const ResolvedMember& r : resolved.resources)
            if (r.key == issue.colours.fullAfter) line = r.line;
        throw IssueError(placeText(file, line, colourBudgetError(issue.colours)));
    }

    std::vector<ArchiveMember> members;
    ArchiveLayout layout{m.archiveSpare, {}};
    for (std::size_t i = 0; i < issue.members.size(); ++i) {
        members.push_back(issue.members[i].member);
        std::vector<std::uint8_t> padding;
        for (const ResolvedMember& r : resolved.resources)
            if (r.key == keys[i]) padding = r.resource->namePadding;
        layout.namePadding.push_back(std::move(padding));
    }
    try {
        issue.archive = buildFilesArchive(members, layout);
    } catch (const std::exception& e) {
        throw IssueError(placeText(file, 0, e.what()));
    }
    if (resolved.music) {
        try {
            issue.music = readSourceBytes(resolved.music->path, kMaxModuleBytes, "a module");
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
        // An over-long line is cut to fit the buffer. The %-12s width counts bytes, so a name with
        // letters of two bytes in UTF-8 gets fewer padding spaces. The temporaries behind the
        // c_str() calls live until the whole call has ended.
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
        // The test is made on the converted name, since that is the form joined to the folder.
        if (!host::isSafeFileName(utf8Name))
            throw IssueError("\"" + host::printableName(utf8Name) + "\" cannot be a file name in " + shownPath(dir));
        return dir / utf8Name;
    };
    // Both names pass through fileName before the folder is created, so a refused name leaves no
    // new folder behind.
    std::vector<OutputFile> outputs = {{fileName(m.archiveName), issue.archive}};
    if (!issue.music.empty()) outputs.push_back({fileName(m.musicName), issue.music});
    std::error_code ec;
    // A folder that already exists is not an error and leaves ec clear.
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
