#pragma once
// What the SDL reader does as a desktop program: its command line, the window settings it
// remembers in $XDG_CONFIG_HOME/kalmir/kalmir.toml, and where PrintScreen puts its pictures.
// Kept apart from the window so that tests can run them without one.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/sdl/translate.h"

namespace kalmir::platform::sdl {

// The largest window side the settings file may ask for; a larger value is passed over with a warning.
inline constexpr int kMaxWindowSide = 16384;
inline constexpr int kMaxScreenshotsPerSecond = 1000;

struct WindowSettings {
    int width = 0;  // 0: not known, the first window's size is chosen from the desktop
    int height = 0;
    std::optional<int> x, y;  // the top left corner of the window's frame (its decorations included)
    bool fullscreen = false;
    ScaleMode scale = ScaleMode::Integer;
};

struct CommandLine {
    std::optional<bool> fullscreen;  // --fullscreen / --window
    std::optional<ScaleMode> scale;  // --scale integer|fit
    std::string issue;               // ISSUE, empty when none
};

// A rectangle of the desktop, in screen coordinates: a display's bounds, or a window's frame
// position with the window's size.
struct DesktopRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where a window remembered at `wanted` goes on the displays there are now: where it was when it
// lies wholly on one of them; otherwise onto the display it overlaps most (none: the one whose
// centre is nearest), made no larger than that display (never below the screen's 640 × 480) and
// moved just far enough to lie on it.
DesktopRect placeOnDisplays(DesktopRect wanted, std::span<const DesktopRect> displays);

// What is written back when the reader ends: the window as it was (`now`), but a setting given on
// the command line is for that run only and keeps the file's value (`file`), unless the user
// changed it during the run (Alt+Enter: `fullscreenToggled`).
WindowSettings settingsToSave(const WindowSettings& file, const WindowSettings& now, const CommandLine& line,
                              bool fullscreenToggled);

// Reads the command line. Done after --help or --version (written to standard output), Wrong
// after a one-line error on standard error.
InitResult parseCommandLine(int argc, char** argv, CommandLine& line);

// $XDG_CONFIG_HOME/kalmir/kalmir.toml, or ~/.config/kalmir/kalmir.toml.
std::filesystem::path settingsPath();

// Reads the settings file's text over `settings`. A damaged text, or a value of the wrong
// kind, leaves what it cannot read as it was and says why in `warning` ("NAME line N: ...").
void readSettings(std::string_view text, const std::string& nameForWarnings, WindowSettings& settings,
                  std::string& warning);
std::string settingsText(const WindowSettings& settings);

// The settings file read (a missing one is no error; a damaged one is ignored with a warning on
// standard error), and written through the safe writer (a warning when that fails).
WindowSettings loadSettings();
void saveSettings(const WindowSettings& settings);

// The text of the failure box: every line the run wrote to the console (`console`: the reason
// comes before the report), or the report alone when nothing else was kept; leading empty
// lines dropped.
std::string failureBoxText(std::string_view console, std::string_view report);

// $XDG_PICTURES_DIR/kalmir, as xdg-user-dir names it, or ~/Pictures/kalmir.
std::filesystem::path screenshotFolder();

// kalmir-YYYYMMDD-HHMMSS.png, and kalmir-YYYYMMDD-HHMMSS-N.png for the N-th (2, 3, ...)
// taken in the same second.
std::string screenshotName(const LocalTime& time, int counter);

// Saves the frame as a new PNG in the screenshot folder; the path, or empty (with `error`).
std::filesystem::path saveScreenshot(std::span<const std::uint8_t, kFramebufferBytes> framebuffer,
                                     std::span<const std::uint8_t, kDacBytes> dac, std::string& error);

}  // namespace kalmir::platform::sdl
