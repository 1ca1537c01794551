#include "platform/sdl/desktop.h"

#include <CLI/CLI.hpp>
#include <toml++/toml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "runtime/host_files.h"
#include "platform/host/screenshot.h"
#include "runtime/version.h"

namespace kalmir::platform::sdl {
namespace {

// The settings file is a few lines; anything much larger is not ours.
constexpr std::uintmax_t kMaxSettingsBytes = 64 * 1024;
// Window sizes and positions outside these are not taken from the file.
constexpr int kMaxWindowPosition = 65535;

std::filesystem::path home() {
    const char* value = std::getenv("HOME");
    return value && *value ? std::filesystem::path(value) : std::filesystem::path(".");
}

std::filesystem::path fromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return {};
    std::filesystem::path path(value);
    return path.is_absolute() ? path : std::filesystem::path{};  // XDG: relative paths are invalid
}

std::string scaleName(ScaleMode mode) { return mode == ScaleMode::Fit ? "fit" : "integer"; }

// The names are matched exactly and must stay the ones scaleName writes and the --scale check
// lists; otherwise a saved mode would come back as unusable.
std::optional<ScaleMode> scaleFromName(std::string_view name) {
    if (name == "integer") return ScaleMode::Integer;
    if (name == "fit") return ScaleMode::Fit;
    return std::nullopt;
}

}  // namespace

DesktopRect placeOnDisplays(DesktopRect wanted, std::span<const DesktopRect> displays) {
    if (displays.empty()) return wanted;
    const auto overlap = [](const DesktopRect& a, const DesktopRect& b) {
        const long long w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
        const long long h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
        return w > 0 && h > 0 ? w * h : 0;
    };
    const auto distance = [](const DesktopRect& a, const DesktopRect& b) {
        const long long dx = (2LL * a.x + a.width) - (2LL * b.x + b.width);
        const long long dy = (2LL * a.y + a.height) - (2LL * b.y + b.height);
        return dx * dx + dy * dy;
    };
    const DesktopRect* best = &displays.front();
    for (const DesktopRect& d : displays) {
        if (overlap(wanted, d) == static_cast<long long>(wanted.width) * wanted.height) return wanted;
        const long long o = overlap(wanted, d), bestOverlap = overlap(wanted, *best);
        if (o > bestOverlap || (o == bestOverlap && o == 0 && distance(wanted, d) < distance(wanted, *best))) best = &d;
    }
    DesktopRect placed = wanted;
    placed.width = std::max(kScreenWidth, std::min(wanted.width, best->width));
    placed.height = std::max(kScreenHeight, std::min(wanted.height, best->height));
    placed.x = std::max(best->x, std::min(wanted.x, best->x + best->width - placed.width));
    placed.y = std::max(best->y, std::min(wanted.y, best->y + best->height - placed.height));
    return placed;
}

WindowSettings settingsToSave(const WindowSettings& file, const WindowSettings& now, const CommandLine& line,
                              bool fullscreenToggled) {
    WindowSettings saved = now;
    if (line.scale) saved.scale = file.scale;
    if (line.fullscreen && !fullscreenToggled) saved.fullscreen = file.fullscreen;
    return saved;
}

InitResult parseCommandLine(int argc, char** argv, CommandLine& line) {
    CLI::App app{"kalmir: the reader of a disk magazine issue.\n"
                 "Without ISSUE it reads the issue in the current folder (none there: the demo issue the\n"
                 "package installs). ISSUE is a folder, an archive file or CD image, or a folder inside one\n"
                 "(collection.zip/nr2). Alt+Enter switches between window and full screen, PrintScreen or\n"
                 "F12 saves the screen as a PNG; a folder or archive dropped on the window opens it. The\n"
                 "window's size, place, full screen and scaling are remembered in\n"
                 "$XDG_CONFIG_HOME/kalmir/kalmir.toml; the options below are for one run.\n"
                 "Exit status: 0 orderly end, 1 any other end, 2 wrong usage.",
                 "kalmir"};
    app.set_version_flag("--version", "kalmir " + std::string(kVersion));
    bool fullscreen = false, window = false;
    std::string scale;
    auto* full = app.add_flag("--fullscreen", fullscreen, "start in full screen");
    app.add_flag("--window", window, "start in a window")->excludes(full);
    app.add_option("--scale", scale, "integer: whole multiples only (the default); fit: fill the window, keeping 4:3")
        ->check(CLI::IsMember({"integer", "fit"}));
    app.add_option("ISSUE", line.issue, "the issue to read: a folder or an archive file");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            app.exit(e);
            return InitResult::Done;
        }
        std::fprintf(stderr, "kalmir: %s (see kalmir --help)\n", e.what());
        return InitResult::Wrong;
    }
    if (fullscreen) line.fullscreen = true;
    if (window) line.fullscreen = false;
    if (!scale.empty()) line.scale = scaleFromName(scale);
    return InitResult::Run;
}

std::filesystem::path settingsPath() { return host::configFolder() / "kalmir.toml"; }

// Each key stands alone: a bad one keeps its old value and the rest are still read. The warning
// holds just the first complaint, so with a bad width and a bad scale it names width.
void readSettings(std::string_view text, const std::string& name, WindowSettings& settings, std::string& warning) {
    toml::table table;
    try {
        // Parsed into a local table before settings is touched, so a syntax error changes no
        // field.
        table = toml::parse(text, name);
    } catch (const toml::parse_error& e) {
        warning = name + " line " + std::to_string(e.source().begin.line) + ": " + std::string(e.description()) +
                  "; the file is ignored";
        return;
    }
    const auto bad = [&](const char* key) {
        if (warning.empty()) warning = name + ": window." + key + " is not usable; it is ignored";
    };
    const toml::node_view window = table["window"];
    const auto integer = [&](const char* key, int low, int high, auto assign) {
        const toml::node_view node = window[key];
        if (!node) return;
        // value_exact does not convert, so 800.0 or "800" is refused. The range is tested on the
        // 64-bit value, before the cast to int could cut it: a width of 20000 exceeds 16384 and is
        // passed over.
        const std::optional<std::int64_t> value = node.value_exact<std::int64_t>();
        if (!value || *value < low || *value > high) return bad(key);
        assign(static_cast<int>(*value));
    };
    integer("width", kScreenWidth, kMaxWindowSide, [&](int v) { settings.width = v; });
    integer("height", kScreenHeight, kMaxWindowSide, [&](int v) { settings.height = v; });
    // Negative positions are allowed, since a monitor can lie left of or above the desktop's
    // origin.
    integer("x", -kMaxWindowPosition, kMaxWindowPosition, [&](int v) { settings.x = v; });
    integer("y", -kMaxWindowPosition, kMaxWindowPosition, [&](int v) { settings.y = v; });
    if (const toml::node_view node = window["fullscreen"]) {
        if (const std::optional<bool> value = node.value_exact<bool>()) settings.fullscreen = *value;
        else bad("fullscreen");
    }
    if (const toml::node_view node = window["scale"]) {
        const std::optional<std::string> value = node.value_exact<std::string>();
        const std::optional<ScaleMode> mode = value ? scaleFromName(*value) : std::nullopt;
        if (mode) settings.scale = *mode;
        else bad("scale");
    }
}

std::string settingsText(const WindowSettings& settings) {
    std::ostringstream out;
    out << "# The kalmir reader's window, written when the reader ends.\n[window]\n";
    // A size of 0 means not known and is left out; if written, it would fall below the lowest size
    // readSettings takes and cause a warning at the next start.
    if (settings.width > 0) out << "width = " << settings.width << "\n";
    if (settings.height > 0) out << "height = " << settings.height << "\n";
    // The position is written as a pair or not at all, so one known coordinate alone is dropped.
    if (settings.x && settings.y) out << "x = " << *settings.x << "\ny = " << *settings.y << "\n";
    out << "fullscreen = " << (settings.fullscreen ? "true" : "false") << "\n";
    out << "scale = \"" << scaleName(settings.scale) << "\"\n";
    return out.str();
}

WindowSettings loadSettings() {
    WindowSettings settings;
    const std::filesystem::path path = settingsPath();
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // A status that could not be read counts as absent too, so the defaults are returned without a
    // warning.
    if (!std::filesystem::exists(status)) return settings;
    std::string warning;
    // When file_size fails it returns the largest uintmax_t value, which is over the limit, so a
    // file of unknown size is refused as well.
    if (!std::filesystem::is_regular_file(status) || std::filesystem::file_size(path, error) > kMaxSettingsBytes) {
        warning = path.string() + ": not a settings file; it is ignored";
    } else {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        // This catches a file that would not open. An empty one passes and parses to an empty
        // table, which leaves the defaults.
        if (!file) warning = path.string() + ": cannot be read; it is ignored";
        else readSettings(text.str(), path.string(), settings, warning);
    }
    if (!warning.empty()) std::fprintf(stderr, "kalmir: %s\n", warning.c_str());
    return settings;
}

void saveSettings(const WindowSettings& settings) {
    const std::filesystem::path path = settingsPath();
    const std::string text = settingsText(settings);
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    host::HostError e = host::createConfigFolder();
    if (e == host::HostError::None) e = host::writeFileAtomically(path, bytes);
    if (e != host::HostError::None) {
        std::fprintf(stderr, "kalmir: cannot save the window settings in %s: %s\n", path.c_str(), host::errorText(e).c_str());
    }
}

std::string failureBoxText(std::string_view console, std::string_view report) {
    std::string text(console.find(report) == std::string_view::npos ? report : console);
    text.erase(0, text.find_first_not_of('\n'));
    return text;
}

// Tries three sources in turn, each only when the earlier ones gave nothing: the variable, the
// xdg-user-dir command, then Pictures under the home folder. Nothing is created here;
// saveScreenshot does that.
std::filesystem::path screenshotFolder() {
    std::filesystem::path pictures = fromEnvironment("XDG_PICTURES_DIR");
    if (pictures.empty()) {
        // xdg-user-dir answers the home folder itself when no pictures folder is set.
        if (std::FILE* pipe = ::popen("xdg-user-dir PICTURES 2>/dev/null", "r")) {
            char buffer[4096];
            std::string answer;
            while (std::fgets(buffer, sizeof buffer, pipe)) answer += buffer;
            ::pclose(pipe);
            while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
            const std::filesystem::path named(answer);
            if (named.is_absolute() && named != home()) pictures = named;
        }
    }
    if (pictures.empty()) pictures = home() / "Pictures";
    return pictures / "kalmir";
}

// Zero padding keeps the stamp at a fixed width, month 3 as 03, so names from different seconds
// sort by time. Counter 1 adds no suffix; counter 2 adds -2.
std::string screenshotName(const LocalTime& t, int counter) {
    char name[64];
    std::snprintf(name, sizeof name, "kalmir-%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    std::string result = name;
    if (counter > 1) result += "-" + std::to_string(counter);
    return result + ".png";
}

std::filesystem::path saveScreenshot(std::span<const std::uint8_t, kFramebufferBytes> framebuffer,
                                     std::span<const std::uint8_t, kDacBytes> dac, std::string& error) {
    const std::filesystem::path folder = screenshotFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "cannot create " + folder.string() + ": " + ec.message();
        return {};
    }
    const LocalTime now = localTime();
    std::vector<std::uint8_t> png;
    try {
        png = encodeScreenshot(framebuffer, dac);
    } catch (const std::exception& e) {
        error = (folder / screenshotName(now, 1)).string() + ": " + e.what();
        return {};
    }
    // Encoded once; only the name is tried again while the earlier ones are taken.
    for (int counter = 1; counter <= kMaxScreenshotsPerSecond; ++counter) {
        const std::filesystem::path path = folder / screenshotName(now, counter);
        const host::HostError e = host::writeNewFile(path, png);
        if (e == host::HostError::None) return path;
        if (e != host::HostError::Exists) {
            error = path.string() + ": " + host::errorText(e);
            return {};
        }
    }
    error = "no free name in " + folder.string();
    return {};
}

}  // namespace kalmir::platform::sdl
