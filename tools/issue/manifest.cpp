#include "tools/issue/manifest.h"

#include <set>
#include <sstream>
#include <toml++/toml.h>

#include "runtime/codepage.h"
#include "runtime/text.h"
#include "storage/archive_writer.h"
#include "tools/issue_error.h"
#include "tools/kinds/menu_file.h"
#include "tools/kinds/image_codecs.h"
#include "tools/kinds/kinds.h"
#include "tools/tool_files.h"

namespace kalmir::tools {
namespace {

struct Context {
    std::string file;  // the manifest's name as shown in messages
    [[noreturn]] void fail(const toml::node* node, const std::string& text) const {
        throw IssueError(placeText(file, node ? static_cast<long>(node->source().begin.line) : 0, text));
    }
    // For errors found after a table was read, when only the line kept in its spec is at hand.
    [[noreturn]] void fail(long line, const std::string& text) const { throw IssueError(placeText(file, line, text)); }
};

long lineOf(const toml::node& node) { return static_cast<long>(node.source().begin.line); }

// Refuses a misspelt key instead of ignoring it, and lists the accepted ones. It runs before the
// values are read, so a key that the parser learns to read must also be added to the caller's
// list, or it is refused here.
void onlyKeys(const Context& cx, const toml::table& table, std::initializer_list<std::string_view> known,
              const char* where) {
    for (const auto& [key, value] : table) {
        bool ok = false;
        for (auto k : known) ok = ok || key.str() == k;
        if (!ok) {
            std::string list;
            for (auto k : known) list += (list.empty() ? "" : ", ") + std::string(k);
            cx.fail(&value, "unknown key \"" + std::string(key.str()) + "\" in " + where + " (known: " + list + ")");
        }
    }
}

// Only a missing key gives nullopt. An empty string is a value and is returned as one, and a value
// of another type is an error.
std::optional<std::string> optString(const Context& cx, const toml::table& table, std::string_view key) {
    const toml::node* node = table.get(key);
    if (!node) return std::nullopt;
    if (!node->is_string()) cx.fail(node, "\"" + std::string(key) + "\" must be a string");
    return std::string(node->as_string()->get());
}

// A missing key has no node of its own, so the error points at the line of the table that should
// hold it.
std::string needString(const Context& cx, const toml::table& table, std::string_view key, const char* where) {
    auto s = optString(cx, table, key);
    if (!s) cx.fail(lineOf(table), std::string(where) + " without \"" + std::string(key) + "\"");
    return *s;
}

// Both bounds are allowed values. Callers narrow the result with a cast, so the range they pass
// must fit the type they cast to, as 0 to 0xFFFF does for a 16-bit field.
std::optional<std::int64_t> optInteger(const Context& cx, const toml::table& table, std::string_view key,
                                       std::int64_t lo, std::int64_t hi) {
    const toml::node* node = table.get(key);
    if (!node) return std::nullopt;
    if (!node->is_integer()) cx.fail(node, "\"" + std::string(key) + "\" must be a whole number");
    const std::int64_t v = node->as_integer()->get();
    if (v < lo || v > hi)
        cx.fail(node, "\"" + std::string(key) + "\" must lie from " + std::to_string(lo) + " to " + std::to_string(hi) +
                          ", not " + std::to_string(v));
    return v;
}

// A list of byte values, at most `most` of them.
std::vector<std::uint8_t> optBytes(const Context& cx, const toml::table& table, std::string_view key, std::size_t most) {
    std::vector<std::uint8_t> out;
    const toml::node* node = table.get(key);
    // A missing key and an empty list give the same empty result, so callers cannot tell them
    // apart.
    if (!node) return out;
    if (!node->is_array()) cx.fail(node, "\"" + std::string(key) + "\" must be a list of byte values");
    for (const auto& e : *node->as_array()) {
        if (!e.is_integer() || e.as_integer()->get() < 0 || e.as_integer()->get() > 255)
            cx.fail(&e, "\"" + std::string(key) + "\" must be a list of byte values (0 to 255)");
        out.push_back(static_cast<std::uint8_t>(e.as_integer()->get()));
    }
    // The length is tested after the values, so a list that is both too long and out of range is
    // reported for the bad value.
    if (out.size() > most) cx.fail(node, "\"" + std::string(key) + "\" holds at most " + std::to_string(most) + " bytes");
    return out;
}

// Writes the list form that optBytes reads: the bytes 1, 0, 255 become "[1, 0, 255]".
std::string byteList(std::span<const std::uint8_t> bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) out += (i ? ", " : "") + std::to_string(bytes[i]);
    return out + "]";
}

// `node` is only the place for the message and may be null, as it is for an optional key that was
// left out and is passed here as an empty text.
std::string cp852Of(const Context& cx, const toml::node* node, const std::string& utf8, const char* what) {
    std::size_t bad = 0;
    auto text = utf8ToCp852(utf8, &bad);
    if (!text) {
        // The offending character itself: its lead byte and the continuation bytes after it.
        std::size_t end = bad + 1;
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) ++end;
        cx.fail(node, std::string(what) + " \"" + utf8 + "\": \"" + utf8.substr(bad, end - bad) +
                          "\" has no code page 852 form");
    }
    return *text;
}

// Takes the converted text, where a character is one byte. Measured in UTF-8, an accented letter
// would count as two and a title that fits would be refused.
void checkLength(const Context& cx, const toml::node* node, const std::string& cp852, std::size_t limit,
                 const char* what) {
    if (cp852.size() > limit)
        cx.fail(node, std::string(what) + " \"" + cp852ToUtf8(cp852) + "\" has " + std::to_string(cp852.size()) +
                          " characters; at most " + std::to_string(limit) + " fit");
}

// Empty when `name` is an upper-case DOS 8.3 name of at most 12 bytes.
std::string memberNameError(const std::string& name) {
    // The results are the ends of sentences, which the callers put after the name they quote.
    if (name.empty()) return "is empty";
    if (name.size() > 12) return "is longer than 12 characters";
    // The split is at the first dot, so a second one lands in `ext`. "A.B.C" gives the extension
    // "B.C", which passes the length test with 3 characters and is refused only by the search for
    // a dot. A name without a dot must fit in the 8 characters of the base.
    const auto dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos)
        return "is not a DOS name (at most 8 characters, a dot, at most 3)";
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        // Tested ahead of the general rule so that lower case gets a message of its own. Bytes
        // above 127, such as accented letters in code page 852, fall to the test below and are
        // refused.
        if (b >= 'a' && b <= 'z') return "must be written in upper case";
        if (!((b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || std::string_view("._-#$!%&'()@^`{}~").find(c) != std::string_view::npos))
            return "holds a character a DOS name cannot";
    }
    return {};
}

// When the name has no node, the error is placed at the table.
std::string memberOf(const Context& cx, const toml::table& table, const toml::node* node, const std::string& utf8) {
    std::string name = cp852Of(cx, node ? node : &table, utf8, "member name");
    if (auto why = memberNameError(name); !why.empty()) cx.fail(node ? node : &table, "member name \"" + utf8 + "\" " + why);
    return name;
}

// The member of a table with "member" and perhaps "name_as_stored": with the stored name
// given, the member is its upper-case form and the stored name only has to be one the
// reader finds.
std::string memberWithStoredName(const Context& cx, const toml::table& t, const char* where, std::optional<std::string>& stored) {
    // Without a stored name the member must pass the strict DOS rules of memberNameError. With
    // one, memberNameProblem judges the stored name instead, and the member only has to match it:
    // "intro.spp" as the stored name needs the member "INTRO.SPP".
    const auto asStored = optString(cx, t, "name_as_stored");
    const std::string utf8 = needString(cx, t, "member", where);
    if (!asStored) return memberOf(cx, t, t.get("member"), utf8);
    const std::string name = cp852Of(cx, t.get("name_as_stored"), *asStored, "name_as_stored");
    if (auto why = memberNameProblem(name); !why.empty()) cx.fail(t.get("name_as_stored"), "name_as_stored: " + why);
    const std::string member = cp852Of(cx, t.get("member"), utf8, "member name");
    if (member != upperName(name))
        cx.fail(t.get("member"), "member \"" + utf8 + "\" must be the upper-case form of name_as_stored, \"" +
                                     cp852ToUtf8(upperName(name)) + "\"");
    // Set only after both names have passed; otherwise it stays empty, and formatManifest then
    // writes no name_as_stored.
    stored = name;
    return member;
}

// The match is exact, so "Picture" is not "picture". An unknown name gives nullopt and leaves the
// message to the caller, which knows the line.
std::optional<ResourceKind> kindOf(std::string_view name) {
    for (const KindCodec& k : resourceKinds())
        if (k.name == name) return k.kind;
    return std::nullopt;
}

// Reads the name and the kind first, because the kind decides how many sources are needed and
// which options may appear. An option given to the wrong kind is an error, not ignored.
ResourceSpec parseResource(const Context& cx, const toml::table& t) {
    onlyKeys(cx, t,
             {"member", "name_as_stored", "name_padding", "kind", "source", "sources", "method", "attributes", "colours", "dither", "slant",
              "bold", "encoding"},
             "[[resource]]");
    ResourceSpec r;
    // Kept because the later checks across tables work on the specs and no longer have the TOML
    // node.
    r.line = lineOf(t);
    r.member = memberWithStoredName(cx, t, "[[resource]]", r.nameAsStored);
    // Name and padding share 12 bytes, so a name of 9 characters leaves room for at most 3 bytes
    // of padding. The stored name counts when there is one.
    r.namePadding = optBytes(cx, t, "name_padding", 12 - r.nameAsStored.value_or(r.member).size());
    const std::string kind = needString(cx, t, "kind", "[[resource]]");
    auto k = kindOf(kind);
    if (!k) cx.fail(t.get("kind"), "unknown kind \"" + kind + "\" (picture, palette, sprites, font, article, menu, raw)");
    r.kind = *k;
    // Both spellings end in the same list, and from here on only the number of sources matters: a
    // picture may use "sources" with one path, and sprites may use "source".
    if (auto s = optString(cx, t, "source")) r.sources.push_back(*s);
    if (const toml::node* list = t.get("sources")) {
        if (!list->is_array()) cx.fail(list, "\"sources\" must be a list of paths");
        for (const auto& e : *list->as_array()) {
            if (!e.is_string()) cx.fail(&e, "\"sources\" must be a list of paths");
            r.sources.emplace_back(e.as_string()->get());
        }
        if (t.get("source")) cx.fail(list, "give \"source\" or \"sources\", not both");
    }
    // The menu takes no source, sprites take one or more, and every other kind takes exactly one.
    if (r.kind == ResourceKind::Menu) {
        if (!r.sources.empty()) cx.fail(&t, "the menu is made from the [[section]] tables; it takes no source");
    } else if (r.kind == ResourceKind::Sprites) {
        if (r.sources.empty()) cx.fail(&t, "sprites need \"sources\", one picture per sprite");
    } else if (r.sources.size() != 1) {
        cx.fail(&t, std::string(kindName(r.kind)) + " \"" + cp852ToUtf8(r.member) + "\" needs one \"source\"");
    }
    // Only articles may use method 3. The range is tested before the rule for raw members, so a
    // raw member with method 9 is told about the range.
    const std::int64_t maxMethod = r.kind == ResourceKind::Article ? 3 : 2;
    if (auto m = optInteger(cx, t, "method", 0, maxMethod)) r.method = static_cast<std::uint8_t>(*m);
    if (r.method && r.kind == ResourceKind::Raw) cx.fail(t.get("method"), "a raw member is stored as it is; it takes no method");
    if (auto a = optInteger(cx, t, "attributes", 0, 0xFFFF)) r.attributes = static_cast<std::uint16_t>(*a);
    const bool image = r.kind == ResourceKind::Picture || r.kind == ResourceKind::Sprites;
    if (auto c = optInteger(cx, t, "colours", 2, 256)) {
        if (!image) cx.fail(t.get("colours"), "\"colours\" belongs to pictures and sprites");
        r.colours = static_cast<unsigned>(*c);
    }
    // Stored only when the key is present, so an explicit false stays distinct from no setting,
    // and formatManifest writes it back.
    if (const toml::node* d = t.get("dither")) {
        if (!image) cx.fail(d, "\"dither\" belongs to pictures and sprites");
        if (!d->is_boolean()) cx.fail(d, "\"dither\" must be true or false");
        r.dither = d->as_boolean()->get();
    }
    if (const toml::node* s = t.get("slant")) {
        if (r.kind != ResourceKind::Font) cx.fail(s, "\"slant\" belongs to fonts");
        if (!s->is_boolean()) cx.fail(s, "\"slant\" must be true or false");
        r.slant = s->as_boolean()->get();
    }
    if (const toml::node* b = t.get("bold")) {
        if (r.kind != ResourceKind::Font) cx.fail(b, "\"bold\" belongs to fonts");
        if (!b->is_boolean()) cx.fail(b, "\"bold\" must be true or false");
        r.bold = b->as_boolean()->get();
    }
    if (auto e = optString(cx, t, "encoding")) {
        if (r.kind != ResourceKind::Font) cx.fail(t.get("encoding"), "\"encoding\" belongs to fonts");
        if (*e != "iso-8859-2" && *e != "cp852" && *e != "unicode")
            cx.fail(t.get("encoding"), "unknown encoding \"" + *e + "\" (unicode, iso-8859-2, cp852)");
        r.encoding = *e;
    }
    return r;
}

// Null means the key is absent, which is allowed. A non-null result holds tables only, so callers
// use as_table() on its elements without a test.
const toml::array* arrayOfTables(const Context& cx, const toml::table& t, std::string_view key) {
    const toml::node* node = t.get(key);
    if (!node) return nullptr;
    if (!node->is_array_of_tables()) cx.fail(node, "\"" + std::string(key) + "\" must be written as [[" + std::string(key) + "]] tables");
    return node->as_array();
}

// Each text is converted to code page 852 before it is measured, since the limits count the
// reader's characters.
SectionSpec parseSection(const Context& cx, const toml::table& t) {
    onlyKeys(cx, t, {"title", "heading", "item"}, "[[section]]");
    SectionSpec s;
    s.line = lineOf(t);
    s.title = cp852Of(cx, t.get("title"), needString(cx, t, "title", "[[section]]"), "title");
    if (s.title.empty()) cx.fail(t.get("title"), "empty title: the reader would neither draw nor open the section");
    checkLength(cx, t.get("title"), s.title, kMaxTitle, "title");
    // A missing heading becomes an empty one.
    s.heading = cp852Of(cx, t.get("heading"), optString(cx, t, "heading").value_or(""), "heading");
    checkLength(cx, t.get("heading"), s.heading, kMaxHeading, "heading");
    if (const toml::array* items = arrayOfTables(cx, t, "item")) {
        for (const auto& node : *items) {
            const toml::table& it = *node.as_table();
            onlyKeys(cx, it, {"caption", "detail", "member", "name_as_stored", "article", "method"}, "[[section.item]]");
            ItemSpec item;
            item.line = lineOf(it);
            item.caption = cp852Of(cx, it.get("caption"), needString(cx, it, "caption", "[[section.item]]"), "caption");
            item.detail = cp852Of(cx, it.get("detail"), optString(cx, it, "detail").value_or(""), "detail");
            checkLength(cx, it.get("caption"), item.caption, kMaxItemText, "caption");
            checkLength(cx, it.get("detail"), item.detail, kMaxItemText, "detail");
            // The sum is tested as well as each length: 25 and 20 characters make 45, one more
            // than the pop-up's 44.
            if (item.caption.size() + item.detail.size() > kPopupTextCells)
                cx.fail(&it, "caption and detail have " + std::to_string(item.caption.size() + item.detail.size()) +
                                 " characters together; the pop-up fits 44");
            // The member is optional for an item, but a stored name without it has nothing to be
            // compared with and is refused.
            if (it.get("member")) item.member = memberWithStoredName(cx, it, "[[section.item]]", item.nameAsStored);
            else if (it.get("name_as_stored")) cx.fail(it.get("name_as_stored"), "name_as_stored needs its \"member\"");
            item.article = optString(cx, it, "article");
            // The article becomes a member of the archive under this name, so it cannot go without
            // one.
            if (item.article && item.member.empty()) cx.fail(&it, "an item with an \"article\" needs its \"member\" name");
            if (auto m = optInteger(cx, it, "method", 0, 3)) item.method = static_cast<std::uint8_t>(*m);
            if (item.method && !item.article) cx.fail(it.get("method"), "\"method\" belongs to an item's \"article\"");
            s.items.push_back(std::move(item));
        }
        // Index 16 is the seventeenth item, the first that does not fit, and the error points at
        // its line. All items are parsed before this, so a mistake inside one is reported ahead of
        // their number.
        if (s.items.size() > kMaxPopupItems)
            cx.fail(&(*items)[kMaxPopupItems], "section \"" + cp852ToUtf8(s.title) + "\" has " +
                                                   std::to_string(s.items.size()) + " items; the pop-up shows 16");
    }
    return s;
}

// Writes a TOML basic string. The input must already be UTF-8, as bytes from 0x80 up pass through
// unchanged; names in code page 852 have to be converted first.
std::string tomlQuoted(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        // A plain char may be signed, and then the bytes of an accented letter would be negative
        // and count as control characters.
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (b < 0x20 || b == 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\u00";
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        } else {
            out.push_back(c);
        }
    }
    return out + "\"";
}

}  // namespace

// Lets unpacking find out whether a name can stand as "member" alone or needs "name_as_stored"
// beside it.
std::string manifestNameError(const std::string& name) { return memberNameError(name); }

// For text that does not come from a manifest table, such as the name of an archive file; `where`
// takes the place of the file and line in the message.
std::string toCp852(std::string_view utf8, const std::string& where) {
    auto text = utf8ToCp852(utf8);
    if (!text) throw IssueError(where + ": \"" + std::string(utf8) + "\" has no code page 852 form");
    return *text;
}

// Errors show only the file name, while the manifest keeps the full path, because resolveSource
// looks for sources in its folder.
Manifest parseManifest(std::string_view text, const std::filesystem::path& file) {
    Context cx{file.filename().string()};
    toml::table root;
    try {
        root = toml::parse(text, file.string());
    } catch (const toml::parse_error& e) {
        // Turns the library's own exception into an IssueError, so callers have one type to catch
        // for bad syntax and bad values alike.
        cx.fail(static_cast<long>(e.source().begin.line), std::string(e.description()));
    }
    onlyKeys(cx, root, {"issue", "archive", "archive_spare", "music", "music_name", "resource", "section"}, "the manifest");
    Manifest m;
    m.file = file;
    if (auto issue = optInteger(cx, root, "issue", 0, 65535)) m.issue = static_cast<std::uint16_t>(*issue);
    else cx.fail(1, "no \"issue\" number");
    if (auto a = optString(cx, root, "archive")) m.archiveName = memberOf(cx, root, root.get("archive"), *a);
    if (auto a = optString(cx, root, "music_name")) m.musicName = memberOf(cx, root, root.get("music_name"), *a);
    // All 5 bytes or none: optBytes refuses more, the test below refuses 1 to 4, and an empty list
    // leaves the field as it was.
    if (const auto spare = optBytes(cx, root, "archive_spare", m.archiveSpare.size()); !spare.empty()) {
        if (spare.size() != m.archiveSpare.size()) cx.fail(root.get("archive_spare"), "\"archive_spare\" holds 5 bytes");
        std::copy(spare.begin(), spare.end(), m.archiveSpare.begin());
    }
    m.music = optString(cx, root, "music");
    if (m.music) m.musicLine = lineOf(*root.get("music"));

    std::set<std::string> members;
    const auto addMember = [&](const std::string& name, long line) {
        // Names are compared in upper case, so two spellings that differ only in case count as one
        // member.
        if (!members.insert(upperName(name)).second)
            cx.fail(line, "member \"" + cp852ToUtf8(name) + "\" is given twice");
    };
    bool hasMenu = false;
    bool rawMenu = false;
    if (const toml::array* list = arrayOfTables(cx, root, "resource")) {
        for (const auto& node : *list) {
            m.resources.push_back(parseResource(cx, *node.as_table()));
            // Registered before the checks on the menu, so a second MENU.SPP is reported as given
            // twice whatever its kind.
            addMember(m.resources.back().member, m.resources.back().line);
            const ResourceSpec& r = m.resources.back();
            // The name and the kind must agree both ways: a menu has to be called MENU.SPP, and
            // MENU.SPP has to be a menu or a raw copy of one.
            const bool menuName = upperName(r.member) == kMenuMember;
            if (r.kind == ResourceKind::Menu && !menuName)
                cx.fail(r.line, "the reader reads its menu from MENU.SPP only, not from \"" + cp852ToUtf8(r.member) + "\"");
            if (menuName && r.kind != ResourceKind::Menu && r.kind != ResourceKind::Raw)
                cx.fail(r.line, "MENU.SPP is the menu: its kind is \"menu\" (or \"raw\" for a file kept as it is)");
            if (menuName) {
                hasMenu = true;
                rawMenu = r.kind == ResourceKind::Raw;
            }
        }
    }
    if (const toml::array* list = arrayOfTables(cx, root, "section")) {
        for (const auto& node : *list) m.sections.push_back(parseSection(cx, *node.as_table()));
        if (m.sections.size() > kMaxSections)
            cx.fail(m.sections[kMaxSections].line,
                    std::to_string(m.sections.size()) + " sections; the menu bar holds 10");
    }
    // Without a resource for it, the menu's name is still reserved, so that no item's article can
    // take it below.
    if (!hasMenu) members.insert(std::string(kMenuMember));
    if (rawMenu && !m.sections.empty())
        cx.fail(m.sections.front().line, "the sections make the menu, but MENU.SPP is given as a raw file");

    // The bar is one row from x = 6 that must end within the screen.
    MenuDefinition bar;
    unsigned x = kBarStartX;
    for (const auto& s : m.sections) {
        // The bar grows by one section at a time and is measured after each, so the error names
        // the first title that runs over. Ending at exactly 640 still fits. `x` is where the
        // current title starts and serves only the message.
        bar.sections.push_back({s.title, s.heading, {}});
        const unsigned end = menuBarEnd(bar);
        if (end > kScreenWidth)
            cx.fail(s.line, "the menu bar is " + std::to_string(end) + " pixels wide with section \"" +
                                cp852ToUtf8(s.title) + "\" (from x = " + std::to_string(x) +
                                "); the screen has 640: shorten the titles");
        x = end + kBarGap;
    }

    // Articles of items become members; items may share one member, but not its source.
    std::vector<std::pair<std::string, std::string>> itemArticles;
    for (const auto& s : m.sections)
        for (const auto& item : s.items) {
            // An item without an article adds no member; at most it names one.
            if (!item.article) continue;
            bool same = false;
            for (const auto& [member, source] : itemArticles) {
                if (upperName(member) != upperName(item.member)) continue;
                // The paths are compared as text, so "a.txt" and "./a.txt" count as two articles.
                if (source != *item.article)
                    cx.fail(item.line, "member \"" + cp852ToUtf8(item.member) + "\" is made from two articles");
                same = true;
            }
            // Only the first item with this member registers it; a second would be refused as
            // given twice, though sharing is allowed. A resource that already has the name does
            // cause that error.
            if (!same) {
                addMember(item.member, item.line);
                itemArticles.emplace_back(item.member, *item.article);
            }
        }
    return m;
}

std::vector<std::uint8_t> readSourceBytes(const std::filesystem::path& path, std::uint64_t maxBytes, std::string_view what) {
    try {
        return readSourceFile(path, maxBytes, what);
    } catch (const std::runtime_error& e) {
        throw IssueError(e.what());
    }
}

// The bytes go to the parser as they are, once readSourceBytes has returned them within the size
// limit for text sources.
Manifest readManifest(const std::filesystem::path& file) {
    const std::vector<std::uint8_t> bytes = readSourceBytes(file, kMaxTextSourceBytes, "a manifest");
    return parseManifest(std::string(bytes.begin(), bytes.end()), file);
}

// The order of the output matters: in TOML a key after a table header belongs to that table, so
// the top-level keys must come before the first [[resource]].
std::string formatManifest(const Manifest& m) {
    std::string out;
    out += "# kalmir issue manifest: spptool build this-file -o DIR\n";
    out += "issue = " + std::to_string(m.issue) + "\n";
    // Default names are left out, here and for the music, while the issue number is always
    // written, because parsing requires it.
    if (m.archiveName != kDefaultArchiveName) out += "archive = " + tomlQuoted(cp852ToUtf8(m.archiveName)) + "\n";
    if (m.musicName != kDefaultMusicName) out += "music_name = " + tomlQuoted(cp852ToUtf8(m.musicName)) + "\n";
    // The right side is a value of the same type with every byte zero, so the key appears only
    // when some byte is set.
    if (m.archiveSpare != decltype(m.archiveSpare){}) out += "archive_spare = " + byteList(m.archiveSpare) + "\n";
    if (m.music) out += "music = " + tomlQuoted(*m.music) + "\n";
    for (const auto& r : m.resources) {
        out += "\n[[resource]]\nmember = " + tomlQuoted(cp852ToUtf8(r.member)) + "\n";
        if (r.nameAsStored) out += "name_as_stored = " + tomlQuoted(cp852ToUtf8(*r.nameAsStored)) + "\n";
        if (!r.namePadding.empty()) out += "name_padding = " + byteList(r.namePadding) + "\n";
        out += "kind = " + tomlQuoted(kindName(r.kind)) + "\n";
        // Sprites are always written as a list, even a single one; the other kinds have one source
        // at most. The menu has none and gets no line.
        if (r.kind == ResourceKind::Sprites) {
            out += "sources = [";
            for (std::size_t i = 0; i < r.sources.size(); ++i) out += (i ? ", " : "") + tomlQuoted(r.sources[i]);
            out += "]\n";
        } else if (!r.sources.empty()) {
            out += "source = " + tomlQuoted(r.sources[0]) + "\n";
        }
        // Tests whether a value is present, not whether it is zero: method 0 is written as "method
        // = 0", as it differs from no method given.
        if (r.method) out += "method = " + std::to_string(*r.method) + "\n";
        if (r.attributes) out += "attributes = " + std::to_string(*r.attributes) + "\n";
        if (r.colours) out += "colours = " + std::to_string(*r.colours) + "\n";
        if (r.dither) out += std::string("dither = ") + (*r.dither ? "true" : "false") + "\n";
        // Unlike dither, these two are written only when set, so an explicit false is not kept.
        if (r.slant) out += "slant = true\n";
        if (r.bold) out += "bold = true\n";
        if (!r.encoding.empty()) out += "encoding = " + tomlQuoted(r.encoding) + "\n";
    }
    for (const auto& s : m.sections) {
        out += "\n[[section]]\ntitle = " + tomlQuoted(cp852ToUtf8(s.title)) + "\nheading = " + tomlQuoted(cp852ToUtf8(s.heading)) + "\n";
        for (const auto& item : s.items) {
            // A [[section.item]] belongs to the last [[section]] before it, so each section's
            // items must follow it directly.
            out += "[[section.item]]\ncaption = " + tomlQuoted(cp852ToUtf8(item.caption)) + "\n";
            out += "detail = " + tomlQuoted(cp852ToUtf8(item.detail)) + "\n";
            if (!item.member.empty()) out += "member = " + tomlQuoted(cp852ToUtf8(item.member)) + "\n";
            if (item.nameAsStored) out += "name_as_stored = " + tomlQuoted(cp852ToUtf8(*item.nameAsStored)) + "\n";
            if (item.article) out += "article = " + tomlQuoted(*item.article) + "\n";
            if (item.method) out += "method = " + std::to_string(*item.method) + "\n";
        }
    }
    return out;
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

void setMenuSections(Manifest& m, const MenuDefinition& menu) {
    m.issue = menu.issueNumber;
    m.sections.clear();
    for (const auto& s : menu.sections) {
        SectionSpec section{s.title, s.heading, {}, 0};
        for (const auto& item : s.items) {
            ItemSpec entry{item.caption, item.detail, item.fileName, {}, {}, {}, 0};
            if (!item.fileName.empty() && !manifestNameError(item.fileName).empty()) {
                entry.member = upperName(item.fileName);
                entry.nameAsStored = item.fileName;
            }
            section.items.push_back(std::move(entry));
        }
        m.sections.push_back(std::move(section));
    }
}

}  // namespace kalmir::tools
