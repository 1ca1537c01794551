#include "app/startup.h"

#include "app/main_loop.h"
#include "graphics/buttons.h"
#include "graphics/display.h"
#include "graphics/loaders.h"
#include "graphics/mouse.h"
#include "graphics/palette.h"
#include "magazine/article.h"
#include "magazine/article_window.h"
#include "magazine/clock.h"
#include "magazine/menu.h"
#include "magazine/ui.h"
#include "music/device_menu.h"
#include "platform/platform.h"
#include "runtime/codepage.h"
#include "runtime/exit.h"
#include "runtime/keyboard.h"
#include "runtime/text.h"
#include "storage/virtual_file.h"
#include "storage/xms.h"

namespace kalmir {

StartupState startupState;

namespace {

// The messages for a loader's result: its format not known, no memory, any other failure.
void checkLoaded(std::uint8_t result, std::string_view fileName) {
    if (result == 0) return;
    std::string prefix;
    if (result == 1) {
        prefix = cp852("Nieznany format pliku ");
    } else if (result == 203) {
        prefix = cp852("Brak pamięci dla ");
    } else {
        prefix = cp852("Błąd przy ładowaniu ");
    }
    FatalError(prefix + std::string(fileName));
}

void loadFontChecked(std::string_view name, Font& font) { checkLoaded(loadFont(name, font), name); }
void loadPaletteChecked(std::string_view name, Palette& palette) { checkLoaded(loadPalette(name, palette), name); }
void loadSpritesChecked(std::string_view name, std::span<Bitmap> table) { checkLoaded(loadSprites(name, table), name); }

void drawLogo(const StartupState& s) {
    std::uint32_t x = kLogoX;
    for (std::size_t i = 0; i < kLogoPieces; ++i) {
        putBitmapTransparent(static_cast<std::uint16_t>(x), kLogoY, s.logoSprites[i]);
        x += s.logoSprites[i].width;
    }
    x += kLogoDigitGap;
    for (const char digit : logoDigits(menuState.issueNumber)) {
        const Bitmap& sprite = s.logoSprites[kLogoFirstDigit + static_cast<std::size_t>(digit - '0')];
        putBitmapTransparent(static_cast<std::uint16_t>(x), kLogoY, sprite);
        x += sprite.width;
    }
}

}  // namespace

void fillButtonRecords(StartupState& s) {
    struct Row {
        const char* caption;
        std::uint16_t x, y, width, height;
        std::uint8_t bevel;
        int icon;  // index into scrollIcons, or -1
    };
    static constexpr Row kRows[kButtonCount] = {
        {"KONIEC", 6, 15, 80, 26, 4, -1},  {"MUZYKA", 6, 45, 80, 26, 4, -1}, {"", 110, 455, 22, 24, 2, 0},
        {"", 134, 455, 22, 24, 2, 1},      {"", 158, 455, 22, 24, 2, 3},     {"", 182, 455, 22, 24, 2, 2},
        {"INFO", 6, 75, 80, 26, 4, -1},
    };
    for (int i = 0; i < kButtonCount; ++i) {
        const Row& r = kRows[i];
        Button& b = s.buttons[static_cast<std::size_t>(i + 1)];
        b.x = r.x;
        b.y = r.y;
        b.width = r.width;
        b.height = r.height;
        b.bevel = r.bevel;
        b.caption = r.caption;
        b.icon = r.icon < 0 ? nullptr : &s.scrollIcons[static_cast<std::size_t>(r.icon)];
    }
}

std::string logoDigits(std::uint16_t issueNumber) { return zeroPadded(issueNumber, 3).substr(0, 3); }

void startup() {
    StartupState& s = startupState;
    s = StartupState{};
    // 1: settings; from here on a close request of the window ends the program in order.
    readSettings();
    hookCloseRequest();
    // 2: extended memory for the article page and the pop-ups.
    xmsAllocate(articleBuffer, kArticleBufferBytes);
    xmsAllocate(popupBuffer, kPopupBufferBytes);
    xmsAllocate(underPopupBuffer, kPopupBufferBytes);
    // 3
    articleState = ArticleState{};
    clearMenuEntries(menuState);
    resetInterface();
    // 4, 5
    openArchive(kIssueArchive);
    platform::consoleWrite("Moment...\n");
    // 6
    if (const std::uint8_t result = loadPicture("KALPIC.SPP", s.titlePicture); result == kNotEnoughXms) {
        FatalError(cp852("Brak pamięci XMS dla KALPIC.SPP"));
    } else if (result != 0) {
        FatalError(cp852("Błąd przy ładowaniu KALPIC.SPP"));
    }
    // 7, 8, 9
    installKeyboard(true);
    if (setVideoMode(kReaderVideoMode) != kVideoModeSet) haltProgram(kExitNoVesa);
    if (mouseInit(kMouseMaxX, kMouseMaxY) != kMouseReady) FatalError(cp852("Błąd inicjalizowania myszy."));
    // 10, 11: the title picture fades in from white.
    loadFontChecked("MODERNFO.SPP", mainFont);
    loadDac(256, blackPalette);
    screenPalette = s.titlePicture.palette;
    drawPicture(0, 0, s.titlePicture);
    fadePalette(kFadeSteps, fadeMask, whitePalette, screenPalette);
    // 12: the title picture's palette kept for its fade-out; the interface palette is made
    // once every sprite is in.
    s.savedPicturePalette = screenPalette;
    // 13, 14: the texture, three times.
    loadSpritesChecked("TEXTURE.SPP", buttonTextures);
    buttonTextures[1] = buttonTextures[0];
    buttonTextures[2] = buttonTextures[0];
    loadPaletteChecked("TEXTUREP.SPP", s.texturePalette);
    // 15, 16: icons and logo; KALMIRP.SPP is loaded over what UTILP.SPP left.
    loadSpritesChecked("UTIL.SPP", s.scrollIcons);
    loadPaletteChecked("UTILP.SPP", s.workPalette);
    const Palette iconPalette = s.workPalette;
    loadSpritesChecked("KALMIR.SPP", s.logoSprites);
    loadPaletteChecked("KALMIRP.SPP", s.workPalette);
    const Palette logoPalette = s.workPalette;
    // 17, 18: fonts.
    loadFontChecked("LCD.SPP", lcdFont);
    loadFontChecked("ANTIQUE.SPP", captionFont);
    titleFont = mainFont;
    listFont = mainFont;
    fontTable[0] = &mainFont;
    loadFontChecked("HUGE.SPP", hugeFont);
    fontTable[2] = &hugeFont;
    loadFontChecked("ITALICS.SPP", italicsFont);
    fontTable[1] = &italicsFont;
    // 12, 15, 16, 19, 20: the interface palette with the icons, the logo, the texture's light,
    // medium and dark shades and the interface colours in it.
    allocateInterfacePalette(InterfaceArt{s.scrollIcons, &iconPalette, s.logoSprites, &logoPalette, buttonTextures,
                                          &s.texturePalette},
                             s.workPalette);
    // 21, 22
    if (loadMenuDefinitions("MENU.SPP") != 0) FatalError(cp852("Błąd przy ładowaniu MENU.SPP"));
    startMusic();
    // 23: the title picture fades out to black.
    fadePalette(kFadeSteps, fadeMask, s.savedPicturePalette, blackPalette);
    // 24, 25
    if (loadArticle("INTRO.SPP") != kArticleLoaded) FatalError(cp852("Błąd przy ładowaniu INTRO.SPP"));
    fillRect(0, 0, 640, 480, 0);
    drawArticleFrame();
    drawTitleBar(" ");
    // 26: the palette the main screen fades in from: black, but white stays white.
    s.workPalette = blackPalette;
    for (std::size_t c = 0; c < 3; ++c) s.workPalette[2 * 3 + c] = basePalette[2 * 3 + c];
    // 27: the seven buttons.
    fillButtonRecords(s);
    for (int i = 1; i <= kButtonCount; ++i) {
        Button& b = s.buttons[static_cast<std::size_t>(i)];
        for (std::size_t state = 0; state < 2; ++state) {
            b.images[state] = makeBitmap(b.width, b.height);
            buildButtonImage(b.x, b.y, b.width, b.height, b.bevel, b.images[state], b.caption, b.icon, state == 1);
        }
    }
    for (int i = 1; i <= kButtonCount; ++i) {
        const Button& b = s.buttons[static_cast<std::size_t>(i)];
        putBitmap(b.x, b.y, b.images[0]);
    }
    // 28, 29, 30
    drawMenuBar();
    drawLogo(s);
    articleState.topLine = 1;
    renderArticlePage(1);
    articleState.shownTopLine = 1;
    drawPageIndicator(1, static_cast<std::uint16_t>(articleState.lineCount));
    drawClock();
    showNowPlaying("brak");
    showCursor();
    // 31: the main screen fades in from black.
    fadePalette(kFadeSteps, fadeMask, s.workPalette, screenPalette);
    // 32
    s.quitRequested = false;
}

}  // namespace kalmir
