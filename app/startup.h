#pragma once
// Start-up: from the bare console to the faded-in main screen. Loads the fourteen resources of
// the issue archive while the title picture shows, builds palette, fonts, buttons, menu bar
// and logo, loads the introduction, and leaves the state the main loop works on.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
inline constexpr std::size_t kScrollIcons = 4;     // first, previous, last, next
inline constexpr std::size_t kLogoSprites = 16;    // six pieces, then the digits 0 to 9

// What start-up loads from the issue archive, in its order, and what each must be.
enum class StartupLoad { PictureFile, FontFile, SpritesFile, PaletteFile, MenuFile, ArticleFile };
struct StartupResource {
    std::string_view name;
    StartupLoad load;
};
inline constexpr std::array<StartupResource, 14> kStartupResources = {{
    {"KALPIC.SPP", StartupLoad::PictureFile},  {"MODERNFO.SPP", StartupLoad::FontFile},
    {"TEXTURE.SPP", StartupLoad::SpritesFile}, {"TEXTUREP.SPP", StartupLoad::PaletteFile},
    {"UTIL.SPP", StartupLoad::SpritesFile},    {"UTILP.SPP", StartupLoad::PaletteFile},
    {"KALMIR.SPP", StartupLoad::SpritesFile},  {"KALMIRP.SPP", StartupLoad::PaletteFile},
    {"LCD.SPP", StartupLoad::FontFile},        {"ANTIQUE.SPP", StartupLoad::FontFile},
    {"HUGE.SPP", StartupLoad::FontFile},       {"ITALICS.SPP", StartupLoad::FontFile},
    {"MENU.SPP", StartupLoad::MenuFile},       {"INTRO.SPP", StartupLoad::ArticleFile},
}};
// Their names by what they are for.
inline constexpr std::string_view kTitlePictureFile = kStartupResources[0].name;
inline constexpr std::string_view kMainFontFile = kStartupResources[1].name;
inline constexpr std::string_view kTextureFile = kStartupResources[2].name;
inline constexpr std::string_view kTexturePaletteFile = kStartupResources[3].name;
inline constexpr std::string_view kIconsFile = kStartupResources[4].name;
inline constexpr std::string_view kIconsPaletteFile = kStartupResources[5].name;
inline constexpr std::string_view kLogoFile = kStartupResources[6].name;
inline constexpr std::string_view kLogoPaletteFile = kStartupResources[7].name;
inline constexpr std::string_view kLcdFontFile = kStartupResources[8].name;
inline constexpr std::string_view kCaptionFontFile = kStartupResources[9].name;
inline constexpr std::string_view kHugeFontFile = kStartupResources[10].name;
inline constexpr std::string_view kItalicsFontFile = kStartupResources[11].name;
inline constexpr std::string_view kMenuFile = kStartupResources[12].name;
inline constexpr std::string_view kIntroductionFile = kStartupResources[13].name;

// The seven buttons of the main screen, 1 to 7 in this order.
struct ButtonRow {
    const char* caption;
    std::uint16_t x, y, width, height;
    std::uint8_t bevel;
    int icon;  // index into scrollIcons, or -1
};
inline constexpr std::array<ButtonRow, kButtonCount> kButtonRows = {{
    {"KONIEC", 6, 15, 80, 26, 4, -1},  {"MUZYKA", 6, 45, 80, 26, 4, -1}, {"", 110, 455, 22, 24, 2, 0},
    {"", 134, 455, 22, 24, 2, 1},      {"", 158, 455, 22, 24, 2, 3},     {"", 182, 455, 22, 24, 2, 2},
    {"INFO", 6, 75, 80, 26, 4, -1},
}};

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
    std::array<Bitmap, kScrollIcons> scrollIcons;
    std::array<Bitmap, kLogoSprites> logoSprites;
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

// One sprite of the logo as start-up draws it: which of the sprites, and its left edge (its
// top is kLogoY).
struct LogoPiece {
    std::size_t sprite;
    std::uint32_t x;
};

// The logo: the six pieces side by side from kLogoX, a gap, then the sprites of `digits`.
std::vector<LogoPiece> logoLayout(std::span<const Bitmap> sprites, std::string_view digits);

// Start-up from the bare console; returns with the main screen faded in, or ends the program.
void startup();

}  // namespace kalmir
