#include "app/main_loop.h"

#include "app/startup.h"
#include "graphics/display.h"
#include "graphics/mouse.h"
#include "graphics/palette.h"
#include "magazine/article.h"
#include "magazine/article_window.h"
#include "magazine/chooser.h"
#include "magazine/clock.h"
#include "magazine/device_menu.h"
#include "magazine/menu.h"
#include "magazine/message_box.h"
#include "magazine/ui.h"
#include "music/settings.h"
#include "platform/platform.h"
#include "runtime/codepage.h"
#include "runtime/exit.h"
#include "runtime/keyboard.h"
#include "runtime/text.h"

namespace kalmir {
namespace {

struct Pointer {
    int x = 0;
    int y = 0;
    std::uint16_t buttons = 0;
};

Pointer readPointer() {
    const std::uint16_t buttons = mouseButtons();
    return Pointer{mouseX(), mouseY(), buttons};
}

// Set as soon as endProgram starts, so a close request arriving while settings are written or
// during the pause does not start the ending again.
bool ending = false;

void onCloseRequest() {
    // A second request while the program is already ending changes nothing.
    if (ending) return;
    endProgram();
}

// The machine goes away without a close request (the web page is hidden for good): the
// settings are written now, as the orderly end would write them.
void onLeaving() {
    try {
        writeSettings();
    } catch (const ProgramHalt&) {
        // Not written: the page keeps what it stored before.
        exitState.currentFileName.clear();
    }
}

// The article window follows topLine: redrawn with its page counter when topLine moved.
void redrawIfMoved() {
    ArticleState& a = articleState;
    if (a.topLine != a.shownTopLine) {
        renderArticlePage(static_cast<std::uint16_t>(a.topLine));
        drawPageIndicator(static_cast<std::uint16_t>(a.topLine), static_cast<std::uint16_t>(a.lineCount));
        a.shownTopLine = a.topLine;
    }
}

// The scroll actions redraw at once, because serveButton stays in its own loop while the button is
// held and the main loop's redraw is not reached.
void buttonAction(int number) {
    switch (number) {
        case 1: startupState.quitRequested = true; break;
        case 2: soundDeviceMenu(); break;
        case 3: goToStart(); redrawIfMoved(); break;
        case 4: stepUp(); redrawIfMoved(); break;
        case 5: stepDown(); redrawIfMoved(); break;
        case 6: goToEnd(); redrawIfMoved(); break;
        case 7: showIntroduction(); break;
        default: break;
    }
}

// A press must start inside the border, but holding tolerates the border: button 3 at x 110, width
// 22, starts at 111 to 131 and holds from 110 to 132.
bool strictlyInside(const Button& b, const Pointer& p) {
    return b.x < p.x && p.x < b.x + b.width && b.y < p.y && p.y < b.y + b.height;
}

bool insideWithEdges(const Button& b, const Pointer& p) {
    return b.x <= p.x && p.x <= b.x + b.width && b.y <= p.y && p.y <= b.y + b.height;
}

// A press on button `number`: pressed image, action, then while held inside it the action
// repeats (buttons 4 and 5) or the button stays down; the raised image when let go or left.
void serveButton(int number, Pointer& p) {
    const Button& b = startupState.buttons[static_cast<std::size_t>(number)];
    const bool repeats = number == 4 || number == 5;
    waitVerticalRetrace();
    putBitmap(b.x, b.y, b.images[1]);
    bool held = true;
    while (held) {
        buttonAction(number);
        // Buttons that do not repeat wait here until release or leaving, so their action runs
        // once; buttons 4 and 5 break out after one sample and act again.
        for (;;) {
            p = readPointer();
            held = insideWithEdges(b, p) && p.buttons != 0;
            if (!held || repeats) break;
        }
    }
    waitVerticalRetrace();
    putBitmap(b.x, b.y, b.images[0]);
}

bool keyDown(std::uint8_t scan) { return keyboardState.KeyState[scan] != 0; }

// The held keys, in their order. The arrows page once per pass; Page Down and Page Up once
// per press, then at the keyboard's repeat pace. (The original paged once per pass for every
// key: a press of a tenth of a second turned several pages.)
void serveHeldKeys() {
    const std::uint64_t now = platform::milliseconds();
    if (keyDown(kScanDown)) stepDown();
    if (keyDown(kScanUp)) stepUp();
    if (pageKeyActs(pageKeys.pageDown, keyDown(kScanPageDown), now)) pageDown();
    if (pageKeyActs(pageKeys.pageUp, keyDown(kScanPageUp), now)) pageUp();
    if (keyDown(kScanHome)) goToStart();
    if (keyDown(kScanEnd)) goToEnd();
    if (keyDown(kScanCtrl) && keyDown(kScanAlt) && keyDown(kScanI)) showMessageBox(systemInfoText(), "OK#");
    if (keyDown(kScanA)) showMessageBox(authorText(), "OK#");
}

}  // namespace

PageKeysState pageKeys;

void resetPageKeys() { pageKeys = PageKeysState{}; }

bool pageKeyActs(PageKey& key, bool down, std::uint64_t nowMs) {
    if (!down) {
        key.down = false;
        return false;
    }
    if (!key.down) {
        key.down = true;
        key.nextRepeatMs = nowMs + kPageKeyRepeatDelayMs;
        return true;
    }
    if (nowMs < key.nextRepeatMs) return false;
    key.nextRepeatMs += kPageKeyRepeatIntervalMs;
    if (key.nextRepeatMs <= nowMs) key.nextRepeatMs = nowMs + kPageKeyRepeatIntervalMs;
    return true;
}

std::string systemInfoText() {
    const auto freeKb = static_cast<std::int32_t>(platform::freeMemoryBytes()) / 1024;
    return "$\x02" + cp852("Informacja o systemie:") + "\r" + cp852("  - wolna pamięć : ") + blankPadded(freeKb, 3) +
           "KB\r" + cp852("  - wolne kolory : ") + blankPadded(countFreeColours(), 3);
}

std::string authorText() {
    return "$\x02" + cp852("Autor:") + "\r" + cp852("  zespół kalmir") + "\r" +
           cp852("  czytnik magazynu dyskowego") + "\r" + cp852("  listy: redakcja w numerze");
}

void hookCloseRequest() {
    ending = false;
    platform::setCloseHandler(onCloseRequest);
    platform::setLeavingHandler(onLeaving);
}

void endProgram() {
    ending = true;
    writeSettings();
    platform::delayMs(kQuitDelayMs);
    haltProgram(kExitOrderly);
}

void mainLoop() {
    StartupState& s = startupState;
    resetPageKeys();
    for (;;) {
        drawClock();
        Pointer p = readPointer();
        const int h = interfaceState.lcdFont.rowCount;
        // The now-playing field (the copies of the pointer are not read again after it).
        if (p.buttons == 1 && 226 < p.x && p.x < 328 && 472 - h < p.y && p.y < 478) chooseMusicFile();
        if (p.buttons == 1) {
            for (int i = 1; i <= kButtonCount; ++i) {
                if (strictlyInside(s.buttons[static_cast<std::size_t>(i)], p)) serveButton(i, p);
            }
        }
        if (p.buttons == 1) {
            if (const int entry = menuEntryAt(menuState, p.x, p.y); entry != 0) openMenuEntry(entry);
        }
        serveHeldKeys();
        applyScrollRule();
        redrawIfMoved();
        if (s.quitRequested) break;
    }
    endProgram();
}

}  // namespace kalmir
