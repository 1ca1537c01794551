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
#include "magazine/device_menu.h"
#include "magazine/menu.h"
#include "magazine/screen_description.h"
#include "magazine/ui.h"
#include "music/background_music.h"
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
void checkLoaded(LoadResult result, std::string_view fileName) {
    if (result == LoadResult::Loaded) return;
    std::string prefix;
    if (result == LoadResult::NotRecognised) {
        prefix = cp852("Nieznany format pliku ");
    } else if (result == LoadResult::NotEnoughMemory) {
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
    for (const LogoPiece& piece : logoLayout(s.logoSprites, logoDigits(menuState.issueNumber)))
        putBitmapTransparent(static_cast<std::uint16_t>(piece.x), kLogoY, s.logoSprites[piece.sprite]);
}

}  // namespace

void fillButtonRecords(StartupState& s) {
    for (int i = 0; i < kButtonCount; ++i) {
        const ButtonRow& r = kButtonRows[static_cast<std::size_t>(i)];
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

std::vector<LogoPiece> logoLayout(std::span<const Bitmap> sprites, std::string_view digits) {
    std::vector<LogoPiece> pieces;
    std::uint32_t x = kLogoX;
    for (std::size_t i = 0; i < kLogoPieces; ++i) {
        pieces.push_back({i, x});
        x += sprites[i].width;
    }
    x += kLogoDigitGap;
    for (const char digit : digits) {
        const std::size_t sprite = kLogoFirstDigit + static_cast<std::size_t>(digit - '0');
        pieces.push_back({sprite, x});
        x += sprites[sprite].width;
    }
    return pieces;
}

namespace {

// The settings are read first; from then on a close request of the window ends the program in
// order.
void readSettingsAndHookClose() {
    readSettings();
    hookCloseRequest();
}

// Extended memory for the article page and for the pop-up menus and what they cover.
void reserveBuffers() {
    xmsAllocate(articleBuffer, kArticleBufferBytes);
    xmsAllocate(popupBuffer, kPopupBufferBytes);
    xmsAllocate(underPopupBuffer, kPopupBufferBytes);
}

// No article, no menu entries, no fonts, no interface colours and nothing described before
// anything is read.
void clearContent() {
    resetArticle();
    resetScreenDescription();
    clearMenuEntries(menuState);
    resetInterface();
}

// Every resource from here on comes from the issue archive; the console still shows text.
void selectIssueArchive() {
    openArchive(kIssueArchive);
    platform::consoleWrite("Moment...\n");
}

// The title picture, its pixels in extended memory; too little of it has its own message.
void loadTitle(StartupState& s) {
    if (const LoadResult result = loadPicture(kTitlePictureFile, s.titlePicture); result == LoadResult::NotEnoughMemory) {
        FatalError(cp852("Brak pamięci XMS dla ") + std::string(kTitlePictureFile));
    } else if (result != LoadResult::Loaded) {
        FatalError(cp852("Błąd przy ładowaniu ") + std::string(kTitlePictureFile));
    }
}

// Keyboard (Ctrl+Alt+Del now ends the program), the graphics mode and the mouse.
void openScreen() {
    installKeyboard(true);
    if (setVideoMode(kReaderVideoMode) != VideoModeResult::Set) haltProgram(kExitNoVesa);
    if (mouseInit(kMouseMaxX, kMouseMaxY) != MouseResult::Ready) FatalError(cp852("Błąd inicjalizowania myszy."));
}

// The main font, then the title picture fading in from white; it stays while the rest loads.
void fadeInTitle(StartupState& s) {
    loadFontChecked(kMainFontFile, interfaceState.mainFont);
    loadDac(256, blackPalette);
    screenPalette = s.titlePicture.palette;
    drawPicture(0, 0, s.titlePicture);
    fadePalette(kFadeSteps, fadeMask, whitePalette, screenPalette);
}

// The title picture's palette, kept for its fade-out; the interface palette is made once every
// sprite is in.
void keepTitlePalette(StartupState& s) { s.savedPicturePalette = screenPalette; }

// The first sprite of the texture, three times, and its palette.
void loadTexture(StartupState& s) {
    loadSpritesChecked(kTextureFile, buttonState.buttonTextures);
    buttonState.buttonTextures[1] = buttonState.buttonTextures[0];
    buttonState.buttonTextures[2] = buttonState.buttonTextures[0];
    loadPaletteChecked(kTexturePaletteFile, s.texturePalette);
}

// Icons and logo with the palettes their files leave; KALMIRP.SPP is loaded over what
// UTILP.SPP left.
void loadIconsAndLogo(StartupState& s) {
    loadSpritesChecked(kIconsFile, s.scrollIcons);
    loadPaletteChecked(kIconsPaletteFile, s.workPalette);
    s.iconPalette = s.workPalette;
    loadSpritesChecked(kLogoFile, s.logoSprites);
    loadPaletteChecked(kLogoPaletteFile, s.workPalette);
    s.logoPalette = s.workPalette;
}

// The other fonts; title and list use copies of the main font; the texts select from
// interfaceState.fontTable slots 0 (main), 1 (italics) and 2 (huge).
void loadFonts() {
    loadFontChecked(kLcdFontFile, interfaceState.lcdFont);
    loadFontChecked(kCaptionFontFile, buttonState.captionFont);
    interfaceState.titleFont = interfaceState.mainFont;
    interfaceState.listFont = interfaceState.mainFont;
    interfaceState.fontTable[0] = &interfaceState.mainFont;
    loadFontChecked(kHugeFontFile, interfaceState.hugeFont);
    interfaceState.fontTable[2] = &interfaceState.hugeFont;
    loadFontChecked(kItalicsFontFile, interfaceState.italicsFont);
    interfaceState.fontTable[1] = &interfaceState.italicsFont;
}

// The interface palette: the article colours held, the icons, the logo, the texture's light,
// medium and dark shades and the interface colours, in that order (the order decides the
// entries they take). The authoring tool runs the same function to see the colours left.
void buildInterfacePalette(StartupState& s) {
    allocateInterfacePalette(InterfaceArt{s.scrollIcons, &s.iconPalette, s.logoSprites, &s.logoPalette,
                                          buttonState.buttonTextures, &s.texturePalette},
                             s.workPalette);
}

// The menu definitions (also the issue number), then the music the settings choose.
void loadMenuAndStartMusic() {
    if (loadMenuDefinitions(kMenuFile) != LoadResult::Loaded) FatalError(cp852("Błąd przy ładowaniu ") + std::string(kMenuFile));
    startMusic();
}

void fadeOutTitle(const StartupState& s) { fadePalette(kFadeSteps, fadeMask, s.savedPicturePalette, blackPalette); }

// The introduction article, on a cleared screen with the article frame and a blank title.
void loadIntroduction() {
    if (loadArticle(kIntroductionFile) != LoadResult::Loaded) FatalError(cp852("Błąd przy ładowaniu ") + std::string(kIntroductionFile));
    fillRect(0, 0, 640, 480, 0);
    drawArticleFrame();
    drawTitleBar(" ");
}

// The palette the main screen fades in from: black, but white stays white.
void prepareMainScreenFade(StartupState& s) {
    s.workPalette = blackPalette;
    for (std::size_t c = 0; c < 3; ++c) s.workPalette[2 * 3 + c] = basePalette[2 * 3 + c];
}

// The buttons as text; the four page buttons show icons, so the text layer names them.
void describeMainButtons(const StartupState& s) {
    static constexpr const char* kIconNames[kButtonCount + 1] = {"", "", "", "Początek tekstu", "Poprzednia strona",
                                                                 "Następna strona", "Koniec tekstu", ""};
    std::vector<DescribedControl> buttons;
    for (int i = 1; i <= kButtonCount; ++i) {
        const Button& b = s.buttons[static_cast<std::size_t>(i)];
        buttons.push_back({b.icon != nullptr ? kIconNames[i] : cp852ToUtf8(b.caption), {b.x, b.y, b.width, b.height}, false});
    }
    describeButtons(std::move(buttons));
}

// The seven buttons: both images of each built, then all drawn raised.
void buildButtons(StartupState& s) {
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
    describeMainButtons(s);
}

// Menu bar, logo, the article from its first line with its page counter, clock, now-playing
// line and the pointer, all still under the black palette.
void drawMainScreen(const StartupState& s) {
    drawMenuBar();
    drawLogo(s);
    articleState.topLine = 1;
    renderArticlePage(1);
    articleState.shownTopLine = 1;
    drawPageIndicator(1, static_cast<std::uint16_t>(articleState.lineCount));
    drawClock();
    showNowPlaying("brak");
    showCursor();
}

void fadeInMainScreen(const StartupState& s) { fadePalette(kFadeSteps, fadeMask, s.workPalette, screenPalette); }

}  // namespace

void startup() {
    StartupState& s = startupState;
    s = StartupState{};
    readSettingsAndHookClose();
    reserveBuffers();
    clearContent();
    selectIssueArchive();
    loadTitle(s);
    openScreen();
    fadeInTitle(s);
    // While the title picture shows:
    keepTitlePalette(s);
    loadTexture(s);
    loadIconsAndLogo(s);
    loadFonts();
    buildInterfacePalette(s);
    loadMenuAndStartMusic();
    fadeOutTitle(s);
    // Behind the black palette:
    loadIntroduction();
    prepareMainScreenFade(s);
    buildButtons(s);
    drawMainScreen(s);
    fadeInMainScreen(s);
    s.quitRequested = false;
}

}  // namespace kalmir
