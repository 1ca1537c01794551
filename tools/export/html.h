#pragma once
// The export's one HTML writer: pages are templates (raw strings) with named slots, filled by
// `fill`. A text slot {{name}} and an attribute slot {{attr:name}} take plain text and always
// escape it; only a raw slot {{raw:name}} takes markup, and only markup that `fill` or
// `joined` made, so text cannot reach a page unescaped by mistake.
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kalmir::exporter {

// Text for the inside of an element: & < > escaped.
std::string escapeHtmlText(std::string_view text);

// Text for a quoted attribute value: & < > " ' escaped.
std::string escapeHtmlAttribute(std::string_view text);

// HTML made by the writer. Only `fill` and `joined` make it.
class Markup {
public:
    Markup() = default;
    const std::string& str() const { return html_; }
    bool empty() const { return html_.empty(); }
    Markup& operator+=(const Markup& more) {
        html_ += more.html_;
        return *this;
    }

private:
    explicit Markup(std::string html) : html_(std::move(html)) {}
    std::string html_;
    friend struct MarkupAccess;
};

struct Slot {
    std::string_view name;
    std::variant<std::string, Markup> value;
};

// The template with every slot replaced. Throws std::logic_error on a slot the template names
// but `slots` lacks, on a slot given that the template does not name, on text given to a raw
// slot and on markup given to a text or attribute slot: these are mistakes in the writer.
Markup fill(std::string_view pageTemplate, std::initializer_list<Slot> slots);

// The pieces one after the other.
Markup joined(std::span<const Markup> pieces);

}  // namespace kalmir::exporter
