#pragma once
// Start-up: from the bare console to the faded-in main screen. Loads the fourteen resources of
// the issue archive while the title picture shows, builds palette, fonts, buttons, menu bar
// and logo, loads the introduction, and leaves the state the main loop works on.
#include <array>
#include <cstdint>
#include <string>

#include "graphics/types.h"
#include "storage/bitmap.h"

namespace kalmir {

inline constexpr int kButtonCount = 7;
inline constexpr std::uint16_t kMouseMaxX = 628;
inline constexpr std::uint16_t kMouseMaxY = 475;
inline constexpr std::uint16_t kFadeSteps = 40;
inline constexpr std::uint16_t kLogoX = 120;
inline constexpr std::uint16_t kLogoY = 3;
inline constexpr std::uint16_t kLogoDigitGap = 40;
inline constexpr std::size_t kLogoPieces = 6;
inline constexpr std::size_t kLogoFirstDigit = 6;
inline constexpr const char* kIssueArchive = "KALMIR#1.SPP";

struct Button {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t bevel = 0;
    std::string caption;
    const Bitmap* icon = nullptr;
    std::array<Bitmap, 2> images;  // 0 raised, 1 pressed
};

struct StartupState {
    std::array<Button, kButtonCount + 1> buttons;  // 1-based
    Picture titlePicture;
    std::array<Bitmap, 4> scrollIcons;
    std::array<Bitmap, 16> logoSprites;
    Palette texturePalette{};
    Palette workPalette{};
    Palette iconPalette{};     // what UTILP.SPP left, for the icons
    Palette logoPalette{};     // what KALMIRP.SPP left over it, for the logo
    Palette savedPicturePalette{};
    bool quitRequested = false;
};

extern StartupState startupState;

// The seven buttons as the table of the main screen gives them (images not built).
void fillButtonRecords(StartupState& state);

// The three digits of the logo: the issue number zero-padded to three, cut to three.
std::string logoDigits(std::uint16_t issueNumber);

// Steps of start-up that an in-place reload of the issue runs again:
// KALPIC.SPP into the title picture, its pixels in extended memory (too little of it has its
// own message);
void loadTitle(StartupState& s);
// MODERNFO.SPP into the main font;
void loadMainFont();
// the texture, icons, logo and the other fonts, then the interface palette made from them;
void loadArtAndFonts(StartupState& s);
// MENU.SPP (and the issue number);
void loadMenu();
// the seven buttons, both images of each built, then all drawn raised;
void buildButtons(StartupState& s);
// the logo's six pieces and the issue number's three digits.
void drawLogo(const StartupState& s);

// Start-up from the bare console; returns with the main screen faded in, or ends the program.
void startup();

}  // namespace kalmir
