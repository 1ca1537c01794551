/*
 * Turns the manifest's sections into a packed menu file and a menu that was read back into
 * sections. Encoding builds a MenuDefinition with menuOf and packs it; decoding returns the
 * definition with its method, and setMenuSections writes such a definition into a manifest. A
 * stored name takes precedence over the member name, so a name the manifest's rules refuse
 * survives the round trip.
 */
#include "tools/kinds/menu.h"

#include "storage/spp_header.h"
#include "storage/unpack.h"
#include "runtime/text.h"

namespace kalmir::tools {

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

std::vector<std::uint8_t> encodeMenuFile(const Manifest& m, std::optional<std::uint8_t> method, std::size_t& content) {
    const MenuDefinition menu = menuOf(m);
    std::vector<std::uint8_t> best;
    // Without a given method each one is tried in rising order; the strict comparison keeps the
    // lower-numbered method when two files are equally long.
    for (std::uint8_t k = kMethodStored; k <= kMethodLzhuf; ++k) {
        if (method && k != *method) continue;
        auto file = writeMenuFile(menu, k);
        if (best.empty() || file.size() < best.size()) best = std::move(file);
    }
    content = readLe16(best, kMenuHeaderBytes + 2);
    return best;
}

void setMenuSections(Manifest& m, const MenuDefinition& menu) {
    m.issue = menu.issueNumber;
    m.sections.clear();
    for (const auto& s : menu.sections) {
        SectionSpec section{s.title, s.heading, {}, 0};
        for (const auto& item : s.items) {
            ItemSpec entry{item.caption, item.detail, item.fileName, {}, {}, {}, 0};
            // A refused name gives the entry an upper-case member name and keeps the original
            // spelling beside it, which menuOf prefers. An empty name is left alone and gets no
            // stored name.
            if (!item.fileName.empty() && !manifestNameError(item.fileName).empty()) {
                entry.member = upperName(item.fileName);
                entry.nameAsStored = item.fileName;
            }
            section.items.push_back(std::move(entry));
        }
        m.sections.push_back(std::move(section));
    }
}

std::vector<std::uint8_t> encodeMenuMember(const EncodeContext& context, std::size_t& content) {
    return encodeMenuFile(context.manifest, context.resource.method, content);
}

// The menu goes into the manifest; it has no source file of its own.
DecodedSources decodeMenuMember(const DecodeInput& in) {
    DecodedSources out;
    std::uint8_t method = 0;
    out.menu = readMenuFile(in.bytes, &method);
    out.method = method;
    return out;
}

}  // namespace kalmir::tools
