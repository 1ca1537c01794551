#include "tools/export/html.h"

#include <stdexcept>

namespace kalmir::exporter {

struct MarkupAccess {
    static Markup make(std::string html) { return Markup(std::move(html)); }
};

namespace {

enum class SlotKind { Text, Attribute, Raw };

constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";
constexpr std::string_view kAttributePrefix = "attr:";
constexpr std::string_view kRawPrefix = "raw:";

std::string escape(std::string_view text, bool quotes) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += quotes ? "&quot;" : "\""; break;
            case '\'': out += quotes ? "&#39;" : "'"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string escapeHtmlText(std::string_view text) { return escape(text, false); }

std::string escapeHtmlAttribute(std::string_view text) { return escape(text, true); }

Markup fill(std::string_view pageTemplate, std::initializer_list<Slot> slots) {
    std::vector<bool> used(slots.size(), false);
    std::string out;
    out.reserve(pageTemplate.size());
    std::size_t at = 0;
    while (true) {
        const std::size_t open = pageTemplate.find(kOpen, at);
        if (open == std::string_view::npos) break;
        const std::size_t close = pageTemplate.find(kClose, open + kOpen.size());
        if (close == std::string_view::npos) throw std::logic_error("an unclosed slot in a page template");
        out.append(pageTemplate.substr(at, open - at));
        std::string_view name = pageTemplate.substr(open + kOpen.size(), close - open - kOpen.size());
        SlotKind kind = SlotKind::Text;
        if (name.starts_with(kAttributePrefix)) {
            kind = SlotKind::Attribute;
            name.remove_prefix(kAttributePrefix.size());
        } else if (name.starts_with(kRawPrefix)) {
            kind = SlotKind::Raw;
            name.remove_prefix(kRawPrefix.size());
        }
        const Slot* slot = nullptr;
        std::size_t index = 0;
        for (const Slot& s : slots) {
            if (s.name == name) {
                slot = &s;
                break;
            }
            ++index;
        }
        if (!slot) throw std::logic_error("page template slot '" + std::string(name) + "' is not filled");
        used[index] = true;
        if (kind == SlotKind::Raw) {
            const Markup* markup = std::get_if<Markup>(&slot->value);
            if (!markup) throw std::logic_error("raw slot '" + std::string(name) + "' given text");
            out += markup->str();
        } else {
            const std::string* text = std::get_if<std::string>(&slot->value);
            if (!text) throw std::logic_error("text slot '" + std::string(name) + "' given markup");
            out += kind == SlotKind::Attribute ? escapeHtmlAttribute(*text) : escapeHtmlText(*text);
        }
        at = close + kClose.size();
    }
    out.append(pageTemplate.substr(at));
    std::size_t index = 0;
    for (const Slot& s : slots) {
        if (!used[index++]) throw std::logic_error("slot '" + std::string(s.name) + "' is not in the page template");
    }
    return MarkupAccess::make(std::move(out));
}

Markup joined(std::span<const Markup> pieces) {
    std::string out;
    for (const Markup& m : pieces) out += m.str();
    return MarkupAccess::make(std::move(out));
}

}  // namespace kalmir::exporter
