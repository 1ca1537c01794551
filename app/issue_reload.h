#pragma once
// An issue that changes while the reader shows it: the authoring tool's preview replaces the
// issue's files and asks the reader to take them in place, back at the same menu item and
// page. The reader on its own sets no hook and never reloads.
#include <cstdint>
#include <string>
#include <string_view>

#include "storage/bitmap.h"

namespace kalmir {

// Called once a main-loop pass, after the pass's redraw, when set (the preview's watch).
struct MainLoopHooks {
    void (*afterPass)() = nullptr;
};
extern MainLoopHooks mainLoopHooks;

// What changed besides the archive.
struct IssueChange {
    bool music = false;  // KALMIR#1.MUS: the music starts again from the new module
    bool title = false;  // KALPIC.SPP: the new title picture is shown as start-up shows it
};

// Reads the issue anew from the issue files and redraws the main screen with it: the fonts,
// the art, the interface palette, the menu, the article of the item shown before (found by
// its member, else at the same place of the menu, else the introduction) at the page shown
// before or the last one it still has. Any error box of the preview goes. A changed title
// picture is shown first, in from white and out to black, and the main screen comes back from
// black, as at start-up; otherwise the screen changes only where the issue did. Called between
// main-loop passes, never inside a modal screen.
void reloadIssueInPlace(const IssueChange& change);

// The preview's error box: the build's message in a panel drawn as the reader's message boxes
// are, in the middle of the screen, kept there (drawn again when something covers it) until
// a reload or `clearBuildError`.
inline constexpr std::size_t kBuildErrorLineChars = 66;
inline constexpr std::size_t kBuildErrorMaxLines = 8;

struct BuildErrorBox {
    bool shown = false;
    std::string text;     // code page 852, lines separated by CR
    std::uint16_t x = 0, y = 0;
    Bitmap panel;
};
extern BuildErrorBox buildErrorBox;

// `utf8` is the build's message; it is wrapped to the box's lines.
void showBuildError(std::string_view utf8);
void clearBuildError();
// Draws the box again when the screen under it no longer shows it.
void keepBuildErrorShown();

// The box's text from a message: a heading line, then the message wrapped at blanks to lines of
// at most kBuildErrorLineChars, at most kBuildErrorMaxLines of them in all.
std::string buildErrorText(std::string_view utf8);

}  // namespace kalmir
