// The SDL backend on a real X server (its own Xvfb): the window's surface is drawn into when
// there is no graphics device, a frame wait sleeps on the display connection, so a key from the
// server ends it, and the picture follows the window's real size. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/platform/sdl/private_folders.h"
#include "tests/platform/sdl/virtual_display.h"
#include "runtime/exit.h"

namespace kalmir::platform {
namespace {

using testing::kXvfb;
using testing::VirtualDisplay;

std::vector<int> keysSeen;
void onKey(std::uint8_t scan) { keysSeen.push_back(scan); }

// The backend started again on an X server of the test's own, its window open and shown, and a
// second connection to the server (`client`) to read the window back and send it events; at
// the end the backend goes back to the virtual driver.
class SdlX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(kXvfb, X_OK) != 0) GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(x.start()) << "Xvfb did not start";
        shutdown();
        ::setenv("DISPLAY", x.name.c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        char name[] = "kalmir";
        char* argv[] = {name, nullptr};
        ASSERT_EQ(init(1, argv), InitResult::Run);
        started = true;
        exitInit();
        keysSeen.clear();
        setKeyHandler(onKey);
        ASSERT_TRUE(setGraphicsMode());
        window = SDL_GetWindowFromID(1);
        ASSERT_NE(window, nullptr);
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
        ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
        xwindow = info.info.x11.window;
        client = XOpenDisplay(x.name.c_str());
        ASSERT_NE(client, nullptr);
        // Read back only once the server shows the window (reading an unmapped one is an error).
        for (int tries = 0; tries < 200; ++tries) {
            pollEvents();
            if (XGetWindowAttributes(client, xwindow, &attributes) && attributes.map_state == IsViewable) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(attributes.map_state, IsViewable);
    }
    void TearDown() override {
        if (client) XCloseDisplay(client);
        if (!started) return;
        setKeyHandler(nullptr);
        shutdown();
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        char again[] = "kalmir";
        char* args[] = {again, nullptr};
        init(1, args);
    }

    VirtualDisplay x;
    bool started = false;
    SDL_Window* window = nullptr;
    SDL_SysWMinfo info{};
    Window xwindow = 0;
    Display* client = nullptr;
    XWindowAttributes attributes{};
};

TEST_F(SdlX11Test, SurfaceIsDrawnAndKeysFromTheServerEndTheFrameWait) {
    Display* sender = client;
    // The screen reaches the X server's window.
    auto fb = framebuffer();
    auto d = dac();
    std::fill(fb.begin(), fb.end(), std::uint8_t{0});
    std::fill(d.begin(), d.end(), std::uint8_t{0});
    fb[10 + 20 * 640] = 5;
    d[15] = 63;  // colour 5: red
    waitVerticalRetrace();
    waitVerticalRetrace();
    XSync(sender, False);
    const bool noDevice = !std::filesystem::exists("/dev/dri") && !std::filesystem::exists("/dev/nvidia0");
    if (noDevice) {
        EXPECT_EQ(SDL_GetRenderer(window), nullptr) << "drawn through a renderer";
    }
    if (XImage* image = XGetImage(sender, xwindow, 0, 0, 16, 24, AllPlanes, ZPixmap)) {
        EXPECT_EQ(XGetPixel(image, 10, 20) & 0xFFFFFF, 0xFF0000u);
        EXPECT_EQ(XGetPixel(image, 11, 20) & 0xFFFFFF, 0x000000u);
        XDestroyImage(image);
    } else {
        ADD_FAILURE() << "the window could not be read back";
    }

    // Each poll here would wait for the next frame; a key already sent ends the wait at once,
    // so 30 polls take far less than 30 frames (15 allowed).
    XKeyEvent key{};
    key.display = sender;
    key.window = xwindow;
    key.root = DefaultRootWindow(sender);
    key.same_screen = True;
    key.keycode = XKeysymToKeycode(sender, XK_Next);
    pointerState();
    const std::uint64_t start = milliseconds();
    for (int i = 0; i < 30; ++i) {
        key.type = KeyPress;
        XSendEvent(sender, key.window, True, KeyPressMask, reinterpret_cast<XEvent*>(&key));
        key.type = KeyRelease;
        XSendEvent(sender, key.window, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&key));
        XSync(sender, False);
        pointerState();
    }
    const std::uint64_t took = milliseconds() - start;
    EXPECT_EQ(std::count(keysSeen.begin(), keysSeen.end(), 0x51), 30);
    EXPECT_LT(took, 15u * 1000u / 60u);
    setTextMode();
}


// Without a window manager nobody grants the full-screen request: the window keeps its size
// while SDL believes it has the desktop's. The picture is laid out from the window's real size,
// after Alt+Enter and after a second one.
TEST_F(SdlX11Test, AltEnterWithoutAWindowManagerMakesFullScreenItselfAndReturns) {
    Display* reader = client;
    ASSERT_EQ(attributes.width, 640);  // the 1024 × 768 desktop holds the screen once
    ASSERT_EQ(attributes.height, 480);

    auto fb = framebuffer();
    auto d = dac();
    std::fill(fb.begin(), fb.end(), std::uint8_t{0});
    std::fill(d.begin(), d.end(), std::uint8_t{0});
    fb[0] = 5;
    fb[639 + 479 * 640] = 6;
    d[15] = 63;      // colour 5: red
    d[18 + 1] = 63;  // colour 6: green
    // Without a window manager the backend makes full screen itself: a borderless window as
    // large as the 1024 × 768 display, the screen at scale 1 in its middle.
    const auto expectWholeScreenInTheWindow = [&](const char* when, int width, int left, int top) {
        for (int i = 0; i < 5; ++i) waitVerticalRetrace();
        XSync(reader, False);
        ASSERT_TRUE(XGetWindowAttributes(reader, xwindow, &attributes));
        EXPECT_EQ(attributes.width, width) << when;
        if (XImage* image = XGetImage(reader, xwindow, left, top, 640, 480, AllPlanes, ZPixmap)) {
            EXPECT_EQ(XGetPixel(image, 0, 0) & 0xFFFFFF, 0xFF0000u) << when;
            EXPECT_EQ(XGetPixel(image, 639, 479) & 0xFFFFFF, 0x00FF00u) << when;
            XDestroyImage(image);
        } else {
            ADD_FAILURE() << "the window could not be read back " << when;
        }
    };
    expectWholeScreenInTheWindow("before", 640, 0, 0);
    const auto altEnter = [] {
        for (const bool down : {true, false}) {
            SDL_Event event{};
            event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            event.key.keysym.scancode = SDL_SCANCODE_RETURN;
            event.key.keysym.mod = KMOD_LALT;
            SDL_PushEvent(&event);
        }
        pollEvents();
    };
    altEnter();
    expectWholeScreenInTheWindow("after Alt+Enter", 1024, 192, 144);
    altEnter();
    expectWholeScreenInTheWindow("after the second Alt+Enter", 640, 0, 0);
    setTextMode();
}

}  // namespace
}  // namespace kalmir::platform
