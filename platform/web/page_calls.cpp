// What the reader tells the page between its turns: the screen as text, for the page's text layer.
#include "platform/web/page_calls.h"

#include <emscripten.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/screen_description.h"

// The screen description as JSON text, for the page's text layer (web/kalmir-text-layer.js).
EM_JS(void, kalmir_web_describe_screen, (const char* json, int length), {
    Module.kalmirHost.describeScreen(UTF8ToString(json, length));
});

namespace kalmir::platform::web {
namespace {

// A small JSON writer for the description: strings (UTF-8 already), numbers, rectangles.
struct Json {
    std::string out;

    void text(std::string_view s) {
        out += '"';
        for (const char c : s) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (u < 0x20) {
                constexpr char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[u >> 4];
                out += kHex[u & 0xF];
            } else {
                out += c;
            }
        }
        out += '"';
    }
    void key(std::string_view k) {
        if (!out.empty() && out.back() != '{' && out.back() != '[') out += ',';
        text(k);
        out += ':';
    }
    void separate() {
        if (!out.empty() && out.back() != '{' && out.back() != '[' && out.back() != ':') out += ',';
    }
    void number(std::string_view k, long long n) {
        key(k);
        out += std::to_string(n);
    }
    void flag(std::string_view k, bool b) {
        key(k);
        out += b ? "true" : "false";
    }
    void field(std::string_view k, std::string_view s) {
        key(k);
        text(s);
    }
    void rect(std::string_view k, const ScreenRect& r) {
        key(k);
        out += '[' + std::to_string(r.x) + ',' + std::to_string(r.y) + ',' + std::to_string(r.width) + ',' +
               std::to_string(r.height) + ']';
    }
    void texts(std::string_view k, const std::vector<std::string>& list) {
        key(k);
        out += '[';
        for (const std::string& s : list) {
            separate();
            text(s);
        }
        out += ']';
    }
    void control(const DescribedControl& c) {
        separate();
        out += '{';
        field("label", c.label);
        rect("rect", c.rect);
        if (c.checked) flag("checked", true);
        out += '}';
    }
    void controls(std::string_view k, const std::vector<DescribedControl>& list) {
        key(k);
        out += '[';
        for (const DescribedControl& c : list) control(c);
        out += ']';
    }
};

const char* modalName(DescribedModal m) {
    switch (m) {
        case DescribedModal::Popup: return "popup";
        case DescribedModal::MessageBox: return "box";
        case DescribedModal::DeviceMenu: return "devices";
        case DescribedModal::MusicList: return "music";
        case DescribedModal::None: break;
    }
    return "none";
}

std::string describedJson(const ScreenDescription& d) {
    Json j;
    j.out += '{';
    j.number("version", d.version);
    j.controls("buttons", d.buttons);
    j.controls("sections", d.sections);
    j.key("sectionItems");
    j.out += '[';
    for (const bool b : d.sectionHasItems) {
        j.separate();
        j.out += b ? "true" : "false";
    }
    j.out += ']';
    j.number("pressed", d.pressedSection);
    j.field("title", d.title);
    j.texts("lines", d.pageLines);
    j.number("page", d.page);
    j.number("pages", d.pages);
    j.field("counter", d.pageCounter);
    j.key("nowPlaying");
    j.control(d.nowPlaying);
    j.field("modal", modalName(d.modal));
    switch (d.modal) {
        case DescribedModal::Popup:
            j.key("popup");
            j.out += '{';
            j.field("heading", d.popup.heading);
            j.controls("items", d.popup.items);
            j.texts("details", d.popup.details);
            j.number("highlighted", d.popup.highlighted);
            j.rect("nothing", d.popup.nothing);
            j.out += '}';
            break;
        case DescribedModal::MessageBox:
            j.key("box");
            j.out += '{';
            j.texts("lines", d.messageBox.lines);
            j.controls("buttons", d.messageBox.buttons);
            j.rect("nothing", d.messageBox.nothing);
            j.out += '}';
            break;
        case DescribedModal::DeviceMenu:
            j.key("devices");
            j.out += '{';
            j.field("heading", d.deviceMenu.heading);
            j.controls("choices", d.deviceMenu.devices);
            j.field("typesHeading", d.deviceMenu.typesHeading);
            j.controls("types", d.deviceMenu.types);
            j.controls("buttons", d.deviceMenu.buttons);
            j.out += '}';
            break;
        case DescribedModal::MusicList:
            j.key("music");
            j.out += '{';
            j.controls("items", d.musicList.items);
            j.number("selected", d.musicList.selected);
            j.number("top", d.musicList.top);
            j.rect("up", d.musicList.up);
            j.rect("down", d.musicList.down);
            j.flag("canScrollUp", d.musicList.canScrollUp);
            j.flag("canScrollDown", d.musicList.canScrollDown);
            j.rect("nothing", d.musicList.nothing);
            j.out += '}';
            break;
        case DescribedModal::None: break;
    }
    j.out += '}';
    return std::move(j.out);
}

std::uint32_t forwardedVersion = 0;

}  // namespace

void forwardScreenDescription() {
    if (screenDescription.version == forwardedVersion) return;
    forwardedVersion = screenDescription.version;
    const std::string json = describedJson(screenDescription);
    kalmir_web_describe_screen(json.data(), static_cast<int>(json.size()));
}

}  // namespace kalmir::platform::web
