// The SDL backend: the key table, the screen's place in the window, and how SDL's events reach
// the reader's handlers, run under SDL's virtual video driver (no real display needed).
#include <gtest/gtest.h>

#include <SDL.h>
#include <spng.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/platform/sdl/private_folders.h"
#include "platform/sdl/translate.h"
#include "tests/platform/sdl/sharp_sampling.h"
#include "runtime/exit.h"
#include "tests/runtime/halt_code.h"

namespace kalmir::platform::sdl {
namespace {

TEST(SdlTranslateTest, KeysGiveTheirSetOneMakeCodes) {
    struct Case {
        SDL_Scancode key;
        std::uint8_t make;
    };
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B},
        {SDL_SCANCODE_MINUS, 0x0C}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
        {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_I, 0x17}, {SDL_SCANCODE_RETURN, 0x1C},
        {SDL_SCANCODE_LCTRL, 0x1D}, {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_GRAVE, 0x29},
        {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_M, 0x32}, {SDL_SCANCODE_SLASH, 0x35},
        {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_LALT, 0x38}, {SDL_SCANCODE_SPACE, 0x39},
        {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F10, 0x44},
        {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_KP_7, 0x47},
        {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_1, 0x4F},
        {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_PERIOD, 0x53},
        // Grey keys as their keypad twins, right Ctrl and Alt as the left ones.
        {SDL_SCANCODE_HOME, 0x47}, {SDL_SCANCODE_UP, 0x48}, {SDL_SCANCODE_PAGEUP, 0x49},
        {SDL_SCANCODE_LEFT, 0x4B}, {SDL_SCANCODE_RIGHT, 0x4D}, {SDL_SCANCODE_END, 0x4F},
        {SDL_SCANCODE_DOWN, 0x50}, {SDL_SCANCODE_PAGEDOWN, 0x51}, {SDL_SCANCODE_INSERT, 0x52},
        {SDL_SCANCODE_DELETE, 0x53}, {SDL_SCANCODE_KP_ENTER, 0x1C}, {SDL_SCANCODE_KP_DIVIDE, 0x35},
        {SDL_SCANCODE_RCTRL, 0x1D}, {SDL_SCANCODE_RALT, 0x38},
        // Keys without a plain set-1 code are not passed on.
        {SDL_SCANCODE_LGUI, 0}, {SDL_SCANCODE_PRINTSCREEN, 0}, {SDL_SCANCODE_PAUSE, 0},
        {SDL_SCANCODE_UNKNOWN, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(setOneMakeCode(c.key), c.make) << SDL_GetScancodeName(c.key);
    EXPECT_EQ(setOneMakeCode(-1), 0);
    EXPECT_EQ(setOneMakeCode(SDL_NUM_SCANCODES), 0);
}

TEST(SdlTranslateTest, EveryLetterAndDigitHasADistinctCode) {
    std::vector<bool> used(128);
    for (int key = SDL_SCANCODE_A; key <= SDL_SCANCODE_0; ++key) {
        const std::uint8_t make = setOneMakeCode(key);
        ASSERT_NE(make, 0) << key;
        ASSERT_LT(make, 0x80);
        EXPECT_FALSE(used[make]) << SDL_GetScancodeName(static_cast<SDL_Scancode>(key));
        used[make] = true;
    }
}

TEST(SdlTranslateTest, ScreenIsScaledByWholeNumbersAndCentred) {
    struct Case {
        int w, h;
        Viewport v;
    };
    const Case cases[] = {
        {640, 480, {0, 0, 640, 480}},     {1280, 960, {0, 0, 1280, 960}},  {1920, 1080, {320, 60, 1280, 960}},
        {1300, 1000, {10, 20, 1280, 960}}, {2560, 1440, {320, 0, 1920, 1440}}, {800, 480, {80, 0, 640, 480}},
        // Smaller than the screen: scale 1, centred and cropped, never shrunk.
        {320, 240, {-160, -120, 640, 480}}, {400, 240, {-120, -120, 640, 480}}, {639, 1000, {0, 260, 640, 480}},
        {300, 200, {-170, -140, 640, 480}},
    };
    for (const Case& c : cases) {
        const Viewport v = fitViewport(c.w, c.h);
        EXPECT_EQ(v.x, c.v.x) << c.w << "x" << c.h;
        EXPECT_EQ(v.y, c.v.y) << c.w << "x" << c.h;
        EXPECT_EQ(v.width, c.v.width) << c.w << "x" << c.h;
        EXPECT_EQ(v.height, c.v.height) << c.w << "x" << c.h;
    }
}

TEST(SdlTranslateTest, WindowPositionsMapToScreenPixelsClamped) {
    const Viewport v = fitViewport(1920, 1080);  // 2x at (320, 60)
    struct Case {
        int x, y, sx, sy;
    };
    const Case cases[] = {
        {320, 60, 0, 0},     {321, 61, 0, 0},     {322, 62, 1, 1},   {1599, 1019, 639, 479},
        {1600, 1020, 639, 479}, {0, 0, 0, 0},     {1919, 1079, 639, 479}, {960, 540, 320, 240},
    };
    for (const Case& c : cases) {
        const ScreenPoint p = toScreen(v, c.x, c.y);
        EXPECT_EQ(p.x, c.sx) << c.x;
        EXPECT_EQ(p.y, c.sy) << c.y;
    }
}

TEST(SdlTranslateTest, ScaledRowsAreTheOutputLinesThatShowThem) {
    struct Case {
        int from, to, size;
        OutputSpan lines;
    };
    const Case cases[] = {
        {0, 479, 480, {0, 479}},  {5, 5, 480, {5, 5}},      {0, 0, 960, {0, 1}},    {10, 12, 1440, {30, 38}},
        {479, 479, 960, {958, 959}}, {1, 1, 240, {1, 0}},   {2, 3, 240, {1, 1}},    {0, 479, 240, {0, 239}},
        {100, 100, 479, {100, 100}}, {100, 101, 479, {100, 101}}, {479, 479, 479, {479, 478}},
    };
    for (const Case& c : cases) {
        const OutputSpan span = outputSpanOf(c.from, c.to, c.size, 480);
        EXPECT_EQ(span.first, c.lines.first) << c.from << ".." << c.to << " on " << c.size;
        EXPECT_EQ(span.last, c.lines.last) << c.from << ".." << c.to << " on " << c.size;
        // Every line of the span shows a row of from..to, and the lines either side do not.
        for (int line = span.first; line <= span.last; ++line) {
            const int row = screenPixelOf(line, c.size, 480);
            EXPECT_TRUE(row >= c.from && row <= c.to) << line;
        }
        if (span.first > 0) {
            EXPECT_LT(screenPixelOf(span.first - 1, c.size, 480), c.from);
        }
        if (span.last + 1 < c.size) {
            EXPECT_GT(screenPixelOf(span.last + 1, c.size, 480), c.to);
        }
    }
}

// ---- the backend under the virtual drivers -----------------------------------------------

std::vector<int> keys;
std::vector<std::string> moves;
int closes = 0;
void onKey(std::uint8_t scan) { keys.push_back(scan); }
void onPointer(int x, int y, std::uint16_t buttons) {
    moves.push_back(std::to_string(x) + "," + std::to_string(y) + ",b" + std::to_string(buttons));
}
void onClose() { ++closes; }

void pushKey(SDL_Scancode code, bool down, bool repeat = false, Uint16 mod = KMOD_NONE) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.scancode = code;
    event.key.keysym.mod = mod;
    SDL_PushEvent(&event);
}

class SdlBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        char name[] = "kalmir";
        char* argv[] = {name, nullptr};
        ASSERT_EQ(init(1, argv), InitResult::Run);
    }
    static void TearDownTestSuite() { shutdown(); }
    void SetUp() override {
        exitInit();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        keys.clear();
        moves.clear();
        closes = 0;
        setKeyHandler(onKey);
        setPointerHandler(onPointer);
        setCloseHandler(onClose);
    }
};

TEST_F(SdlBackendTest, KeysArriveAsPressAndReleaseWithoutRepeats) {
    pushKey(SDL_SCANCODE_PAGEDOWN, true);
    pushKey(SDL_SCANCODE_PAGEDOWN, true, true);  // the system's key repeat
    pushKey(SDL_SCANCODE_PAGEDOWN, false);
    pushKey(SDL_SCANCODE_RCTRL, true);
    pushKey(SDL_SCANCODE_LGUI, true);  // no code: not passed on
    EXPECT_TRUE(keys.empty());  // nothing before the reader asks
    pollEvents();
    EXPECT_EQ(keys, (std::vector<int>{0x51, 0xD1, 0x1D}));
    // Losing the focus releases what is held, so Ctrl cannot stay down in the key table.
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&focus);
    pollEvents();
    EXPECT_EQ(keys, (std::vector<int>{0x51, 0xD1, 0x1D, 0x9D}));
    pushKey(SDL_SCANCODE_RCTRL, false);  // its real release then changes nothing
    pollEvents();
    EXPECT_EQ(keys.size(), 4u);
}

// A poll made again within a frame waits for the next one, but a key press ends that wait at
// once; pointer motion alone does not. (Bounds of 15 frames for 30 polls and 6 for 10, so a
// busy machine cannot fail it.)
TEST_F(SdlBackendTest, KeyPressEndsThePollsWaitForTheNextFrame) {
    ASSERT_TRUE(setGraphicsMode());
    pointerState();
    std::uint64_t start = milliseconds();
    for (int i = 0; i < 30; ++i) {
        pushKey(SDL_SCANCODE_PAGEDOWN, true);
        pointerState();
        pushKey(SDL_SCANCODE_PAGEDOWN, false);
    }
    EXPECT_LT(milliseconds() - start, 15u * 1000u / 60u);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), 0x51), 30);

    pointerState();
    start = milliseconds();
    for (int i = 0; i < 10; ++i) {
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        motion.motion.x = 10 + i;
        motion.motion.y = 20;
        SDL_PushEvent(&motion);
        pointerState();
    }
    EXPECT_GE(milliseconds() - start, 6u * 1000u / 60u);
    EXPECT_FALSE(moves.empty());
    setTextMode();
}

TEST_F(SdlBackendTest, AltEnterIsTheBackendsOwnAndNotPassedOn) {
    ASSERT_TRUE(setGraphicsMode());
    pushKey(SDL_SCANCODE_LALT, true);
    pushKey(SDL_SCANCODE_RETURN, true, false, KMOD_LALT);
    pushKey(SDL_SCANCODE_RETURN, false, false, KMOD_LALT);
    pushKey(SDL_SCANCODE_LALT, false);
    pushKey(SDL_SCANCODE_RETURN, true);
    pollEvents();
    EXPECT_EQ(keys, (std::vector<int>{0x38, 0xB8, 0x1C}));
    SDL_Window* window = SDL_GetWindowFromID(1);
    ASSERT_NE(window, nullptr);
    const auto fullscreen = [&] { return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; };
    EXPECT_TRUE(fullscreen());
    pushKey(SDL_SCANCODE_RETURN, false);
    pushKey(SDL_SCANCODE_KP_ENTER, true, false, KMOD_RALT);  // and back
    pushKey(SDL_SCANCODE_KP_ENTER, false, false, KMOD_RALT);
    pollEvents();
    EXPECT_FALSE(fullscreen());
    EXPECT_EQ(keys, (std::vector<int>{0x38, 0xB8, 0x1C, 0x9C}));
    setTextMode();
}

TEST_F(SdlBackendTest, PointerMovesCallTheHandlerAndButtonsShowInTheState) {
    ASSERT_TRUE(setGraphicsMode());
    int width = 0, height = 0;
    SDL_Window* window = SDL_GetWindowFromID(1);
    ASSERT_NE(window, nullptr);
    SDL_GetWindowSize(window, &width, &height);
    const Viewport v = fitViewport(width, height);
    const int scale = v.width / 640;
    ASSERT_GE(scale, 1);

    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = v.x + 100 * scale;
    event.motion.y = v.y + 50 * scale;
    SDL_PushEvent(&event);
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_RIGHT;
    SDL_PushEvent(&press);
    pollEvents();
    EXPECT_EQ(moves, (std::vector<std::string>{"100,50,b0"}));
    PointerState p = pointerState();
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 50);
    EXPECT_EQ(p.buttons, 2);
    event.motion.x = width + 50;  // outside the window: clamped
    event.motion.y = -5;
    SDL_PushEvent(&event);
    press.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&press);
    p = pointerState();
    EXPECT_EQ(moves.back(), "639,0,b2");
    EXPECT_EQ(p.buttons, 0);

    setTextMode();
}

TEST_F(SdlBackendTest, ATouchShowsItsPositionAFrameBeforeItsPressAndItsReleaseAfter) {
    ASSERT_TRUE(setGraphicsMode());
    int width = 0, height = 0;
    SDL_GetWindowSize(SDL_GetWindowFromID(1), &width, &height);
    const Viewport v = fitViewport(width, height);
    const int scale = v.width / 640;
    // SDL brings a tap as a move, a press and a release of its touch mouse, all at once.
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.which = SDL_TOUCH_MOUSEID;
    motion.motion.x = v.x + 300 * scale;
    motion.motion.y = v.y + 250 * scale;
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.which = SDL_TOUCH_MOUSEID;
    press.button.button = SDL_BUTTON_LEFT;
    SDL_Event release = press;
    release.type = SDL_MOUSEBUTTONUP;
    pointerState();
    SDL_PushEvent(&motion);
    SDL_PushEvent(&press);
    SDL_PushEvent(&release);
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        const PointerState p = pointerState();  // one poll a frame
        seen.push_back(std::to_string(p.x) + "," + std::to_string(p.y) + ",b" + std::to_string(p.buttons));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"300,250,b0", "300,250,b1", "300,250,b0", "300,250,b0"}));
    // A mouse's press is shown at once, as before.
    press.button.which = 0;
    SDL_PushEvent(&press);
    EXPECT_EQ(pointerState().buttons, 1);
    release.button.which = 0;
    SDL_PushEvent(&release);
    EXPECT_EQ(pointerState().buttons, 0);
    setTextMode();
}

// Reads back one pixel of what the window shows, as 0xRRGGBB.
std::uint32_t shownPixel(SDL_Renderer* renderer, int x, int y) {
    std::uint32_t pixel = 0;
    const SDL_Rect rect{x, y, 1, 1};
    if (SDL_RenderReadPixels(renderer, &rect, SDL_PIXELFORMAT_ARGB8888, &pixel, 4) != 0) return 0xDEAD;
    return pixel & 0xFFFFFFu;
}

// A black screen with colour 7 at (0, 0) and colour 8 at (639, 479).
void drawCorners() {
    auto fb = framebuffer();
    auto d = dac();
    std::fill(fb.begin(), fb.end(), std::uint8_t{0});
    std::fill(d.begin(), d.end(), std::uint8_t{0});
    fb[0] = 7;
    fb[639 + 479 * 640] = 8;
    d[21] = 63, d[22] = 32, d[23] = 1;
    d[24] = 64 + 21, d[25] = 42, d[26] = 0;  // only the low 6 bits count
}

// drawCorners' screen as a 1400 × 1000 window shows it: twice the size, 60 and 20 pixels of
// border. `shown(x, y)` reads the window as 0xRRGGBB.
template <typename Read>
void expectCornersDoubledAndCentred(Read shown) {
    EXPECT_EQ(shown(60, 20), 0xFF8204u);
    EXPECT_EQ(shown(61, 21), 0xFF8204u);
    EXPECT_EQ(shown(62, 20), 0x000000u);
    EXPECT_EQ(shown(59, 20), 0x000000u);  // the border
    EXPECT_EQ(shown(60 + 1279, 20 + 959), 0x55AA00u);
    EXPECT_EQ(shown(1399, 999), 0x000000u);
}

// Starts the backend again with these command-line options (and the settings file as it is).
void restart(std::vector<std::string> options) {
    shutdown();
    options.insert(options.begin(), "kalmir");
    std::vector<char*> argv;
    for (std::string& option : options) argv.push_back(option.data());
    argv.push_back(nullptr);
    ASSERT_EQ(init(static_cast<int>(options.size()), argv.data()), InitResult::Run);
}

std::filesystem::path settingsFile() {
    return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "kalmir" / "kalmir.toml";
}

// Ends a test that restarts the backend: the settings file and KALMIR_SDL_PRESENT removed, the
// backend started again as the suite starts it.
struct RestartAtEnd {
    ~RestartAtEnd() {
        std::filesystem::remove(settingsFile());
        ::unsetenv("KALMIR_SDL_PRESENT");
        restart({});
    }
};

// The graphics mode's window, asked for this size; null (and a failure) when there is none.
SDL_Window* windowSized(int width, int height) {
    if (!setGraphicsMode()) {
        ADD_FAILURE() << "no graphics mode";
        return nullptr;
    }
    SDL_Window* window = SDL_GetWindowFromID(1);
    if (window) {
        SDL_SetWindowSize(window, width, height);
        pollEvents();
    }
    return window;
}

// What the video driver made of the size asked for, when it is another: the picture's size in
// pixels (the renderer's output, or the window surface's). Empty when it is that size.
std::string keptOtherSize(SDL_Window* window, int width, int height) {
    int w = 0, h = 0;
    if (SDL_Renderer* renderer = SDL_GetRenderer(window)) SDL_GetRendererOutputSize(renderer, &w, &h);
    else SDL_GetWindowSizeInPixels(window, &w, &h);
    if (w == width && h == height) return "";
    return "the video driver kept " + std::to_string(w) + "x" + std::to_string(h);
}

TEST_F(SdlBackendTest, WindowShowsTheScreenThroughTheDacScaledAndCentred) {
    SDL_Window* window = windowSized(1400, 1000);  // 2x, with 60 and 20 pixels of border
    ASSERT_NE(window, nullptr);
    SDL_Renderer* renderer = SDL_GetRenderer(window);
    ASSERT_NE(renderer, nullptr);
    if (const std::string kept = keptOtherSize(window, 1400, 1000); !kept.empty()) GTEST_SKIP() << kept;

    drawCorners();
    waitVerticalRetrace();
    expectCornersDoubledAndCentred([&](int x, int y) { return shownPixel(renderer, x, y); });
    auto d = dac();

    d[21] = 0, d[22] = 0, d[23] = 0;  // a change of the DAC alone is shown at the next frame
    waitVerticalRetrace();
    EXPECT_EQ(shownPixel(renderer, 60, 20), 0x000000u);
    setTextMode();
}

// The window's own surface as 0xRRGGBB at (x, y).
std::uint32_t surfacePixel(SDL_Window* window, int x, int y) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface || surface->format->BytesPerPixel != 4) return 0xDEAD;
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch + x * 4, 4);
    Uint8 r = 0, g = 0, b = 0;
    SDL_GetRGB(pixel, surface->format, &r, &g, &b);
    return std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
}

// Without a graphics device the screen goes straight into the window's surface, a changed row
// at a time; enlarged, centred and shrunk like the renderer's picture.
TEST_F(SdlBackendTest, SurfacePresentationScalesAndFollowsChanges) {
    const RestartAtEnd restore;
    ::setenv("KALMIR_SDL_PRESENT", "surface", 1);
    restart({});
    SDL_Window* window = windowSized(1400, 1000);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SDL_GetRenderer(window), nullptr);  // no renderer: the surface is drawn directly
    if (const std::string kept = keptOtherSize(window, 1400, 1000); !kept.empty()) GTEST_SKIP() << kept;

    drawCorners();
    waitVerticalRetrace();
    expectCornersDoubledAndCentred([&](int x, int y) { return surfacePixel(window, x, y); });
    auto fb = framebuffer();
    auto d = dac();

    fb[5 + 200 * 640] = 7;  // one row changed: drawn with both of its enlarged lines
    d[21] = 0, d[22] = 63, d[23] = 0;  // and a colour the top row uses
    waitVerticalRetrace();
    EXPECT_EQ(surfacePixel(window, 60 + 10, 20 + 400), 0x00FF00u);
    EXPECT_EQ(surfacePixel(window, 60 + 11, 20 + 401), 0x00FF00u);
    EXPECT_EQ(surfacePixel(window, 60, 20), 0x00FF00u);
    EXPECT_EQ(surfacePixel(window, 60 + 1279, 20 + 959), 0x55AA00u);

    // Smaller than the screen, as a window manager may still make it below the minimum: scale
    // 1, the middle of the screen shown, the rest cropped; never shrunk.
    SDL_SetWindowMinimumSize(window, 320, 240);
    SDL_SetWindowSize(window, 320, 240);
    pollEvents();
    if (const std::string kept = keptOtherSize(window, 320, 240); !kept.empty()) {
        // The part above was checked; say what was not, instead of passing in silence.
        std::printf("[   NOTE   ] %s of 320x240: the cropped picture is not checked\n", kept.c_str());
        setTextMode();
        return;
    }
    fb[160 + 120 * 640] = 8;
    fb[479 + 359 * 640] = 8;
    fb[161 + 120 * 640] = 7;
    waitVerticalRetrace();
    EXPECT_EQ(surfacePixel(window, 0, 0), 0x55AA00u);      // screen (160, 120)
    EXPECT_EQ(surfacePixel(window, 1, 0), 0x00FF00u);      // screen (161, 120), colour 7
    EXPECT_EQ(surfacePixel(window, 319, 239), 0x55AA00u);  // screen (479, 359)
    setTextMode();
}

// With the writers reporting their rows, the rows they report are compared and shown; a DAC
// change still reaches every row that shows the colour.
TEST_F(SdlBackendTest, ReportedRowsAreShownWhenWritesAreTracked) {
    SDL_Window* window = windowSized(640, 480);
    ASSERT_NE(window, nullptr);
    SDL_Renderer* renderer = SDL_GetRenderer(window);
    ASSERT_NE(renderer, nullptr);
    auto fb = framebuffer();
    auto d = dac();
    std::fill(fb.begin(), fb.end(), std::uint8_t{0});
    std::fill(d.begin(), d.end(), std::uint8_t{0});
    d[3 * 9] = 63;  // colour 9: red
    d[3 * 10 + 1] = 63;  // colour 10: green
    trackFramebufferWrites(true);
    waitVerticalRetrace();  // switched on: shown whole once
    fb[3 + 100 * 640] = 9;
    fb[4 + 300 * 640] = 10;
    framebufferRowsWritten(99, 3);
    framebufferRowsWritten(300, 1);
    waitVerticalRetrace();
    EXPECT_EQ(shownPixel(renderer, 3, 100), 0xFF0000u);
    EXPECT_EQ(shownPixel(renderer, 4, 300), 0x00FF00u);
    d[3 * 9] = 0, d[3 * 9 + 2] = 63;  // colour 9 turns blue: its row follows unreported
    waitVerticalRetrace();
    EXPECT_EQ(shownPixel(renderer, 3, 100), 0x0000FFu);
    trackFramebufferWrites(false);  // off again: any write is found
    fb[5 + 200 * 640] = 10;
    waitVerticalRetrace();
    EXPECT_EQ(shownPixel(renderer, 5, 200), 0x00FF00u);
    setTextMode();
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// PrintScreen and F12 (for desktops that take PrintScreen) are the backend's own: the frame goes
// to a new PNG in the pictures folder, a second one in the same second gets a counter, and the
// reader never sees the keys.
TEST_F(SdlBackendTest, PrintScreenSavesTheFrameAsAPngAndIsNotPassedOn) {
    ASSERT_TRUE(setGraphicsMode());
    const std::filesystem::path folder = std::filesystem::path(std::getenv("XDG_PICTURES_DIR")) / "kalmir";
    std::filesystem::remove_all(folder);
    drawCorners();
    for (const SDL_Scancode key : {SDL_SCANCODE_PRINTSCREEN, SDL_SCANCODE_F12}) {
        pushKey(key, true);
        pushKey(key, false);
    }
    pollEvents();
    EXPECT_TRUE(keys.empty());
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;  // the counted name last
    });
    ASSERT_EQ(names.size(), 2u);
    const std::regex pattern("kalmir-[0-9]{8}-[0-9]{6}(-2)?\\.png");
    for (const std::string& name : names) EXPECT_TRUE(std::regex_match(name, pattern)) << name;
    if (names[0].substr(0, 22) == names[1].substr(0, 22)) {  // the same second
        EXPECT_EQ(names[1], names[0].substr(0, 22) + "-2.png");
    }

    const std::string png = readText(folder / names[0]);
    spng_ctx* ctx = spng_ctx_new(0);
    ASSERT_NE(ctx, nullptr);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr ihdr{};
    ASSERT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
    EXPECT_EQ(ihdr.width, 640u);
    EXPECT_EQ(ihdr.height, 480u);
    std::vector<std::uint8_t> rgb(640 * 480 * 3);
    ASSERT_EQ(spng_decode_image(ctx, rgb.data(), rgb.size(), SPNG_FMT_RGB8, 0), 0);
    spng_ctx_free(ctx);
    EXPECT_EQ(rgb[0] << 16 | rgb[1] << 8 | rgb[2], 0xFF8204);
    const std::size_t last = (639 + 479 * 640) * 3;
    EXPECT_EQ(rgb[last] << 16 | rgb[last + 1] << 8 | rgb[last + 2], 0x55AA00);
    EXPECT_EQ(rgb[3], 0);
    setTextMode();
}

TEST_F(SdlBackendTest, TheWindowIsNeverSmallerThanTheScreen) {
    SDL_Window* window = windowSized(320, 240);
    ASSERT_NE(window, nullptr);
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    EXPECT_GE(width, 640);
    EXPECT_GE(height, 480);
    setTextMode();
}

// The window's size, full screen and scaling are written when the backend ends and taken at the
// next start; the command line overrides them for that run only (never written back), and a
// damaged file is passed over.
TEST_F(SdlBackendTest, WindowSettingsAreRememberedAndTheCommandLineOverridesThem) {
    const RestartAtEnd restore;
    shutdown();
    std::filesystem::create_directories(settingsFile().parent_path());
    std::ofstream(settingsFile()) << "[window]\nscale = \"fit\"\n";
    restart({"--scale", "integer"});
    ASSERT_TRUE(setGraphicsMode());
    SDL_SetWindowSize(SDL_GetWindowFromID(1), 1000, 700);
    pollEvents();
    restart({});
    const std::string text = readText(settingsFile());
    EXPECT_NE(text.find("width = 1000\nheight = 700\n"), std::string::npos) << text;
    EXPECT_NE(text.find("fullscreen = false\n"), std::string::npos) << text;
    EXPECT_NE(text.find("scale = \"fit\"\n"), std::string::npos) << text;  // as the file had it

    ASSERT_TRUE(setGraphicsMode());
    SDL_Window* window = SDL_GetWindowFromID(1);
    ASSERT_NE(window, nullptr);
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    EXPECT_EQ(width, 1000);
    EXPECT_EQ(height, 700);
    EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP);

    restart({"--fullscreen", "--scale", "integer"});
    ASSERT_TRUE(setGraphicsMode());
    restart({});
    const std::string after = readText(settingsFile());
    EXPECT_NE(after.find("width = 1000\nheight = 700\n"), std::string::npos) << after;  // the windowed size
    EXPECT_NE(after.find("fullscreen = false\n"), std::string::npos) << after;
    EXPECT_NE(after.find("scale = \"fit\"\n"), std::string::npos) << after;

    std::ofstream(settingsFile()) << "[window\nwidth = 700\n";
    restart({});
    EXPECT_TRUE(setGraphicsMode());
}

// Fit: the picture fills a 900 × 700 window at 4:3 (900 × 675, 12 rows of border above),
// enlarged twice and smoothed down, so single pixels stay the colour they are.
TEST_F(SdlBackendTest, FitModeFillsTheWindowKeepingTheShape) {
    const RestartAtEnd restore;
    restart({"--scale", "fit"});
    SDL_Window* window = windowSized(900, 700);
    ASSERT_NE(window, nullptr);
    SDL_Renderer* renderer = SDL_GetRenderer(window);
    ASSERT_NE(renderer, nullptr);
    if (const std::string kept = keptOtherSize(window, 900, 700); !kept.empty()) GTEST_SKIP() << kept;
    drawCorners();
    waitVerticalRetrace();
    const auto near = [](std::uint32_t a, std::uint32_t b) {
        for (int shift : {0, 8, 16}) {
            if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > 8) return false;
        }
        return true;
    };
    EXPECT_PRED2(near, shownPixel(renderer, 0, 12), 0xFF8204u);
    EXPECT_EQ(shownPixel(renderer, 0, 11), 0x000000u);  // the border
    EXPECT_PRED2(near, shownPixel(renderer, 899, 686), 0x55AA00u);
    EXPECT_EQ(shownPixel(renderer, 899, 687), 0x000000u);
    EXPECT_EQ(shownPixel(renderer, 450, 350), 0x000000u);
    setTextMode();
}

// The same without a renderer: SDL's software renderer smooths the enlarged picture into the
// window's surface.
TEST_F(SdlBackendTest, FitModeIntoTheSurfaceIsSmoothToo) {
    const RestartAtEnd restore;
    ::setenv("KALMIR_SDL_PRESENT", "surface", 1);
    restart({"--scale", "fit"});
    SDL_Window* window = windowSized(900, 700);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(SDL_GetRenderer(window), nullptr);
    if (const std::string kept = keptOtherSize(window, 900, 700); !kept.empty()) GTEST_SKIP() << kept;
    drawCorners();
    waitVerticalRetrace();
    EXPECT_EQ(surfacePixel(window, 0, 12), 0xFF8204u);
    EXPECT_EQ(surfacePixel(window, 0, 11), 0x000000u);
    EXPECT_EQ(surfacePixel(window, 899, 686), 0x55AA00u);
    EXPECT_EQ(surfacePixel(window, 899, 687), 0x000000u);
    EXPECT_EQ(surfacePixel(window, 450, 12 + 337), 0x000000u);

    // Screen pixel (320, 240) lies at output 450..451 across and 337..338 down; a white pixel there
    // is drawn, whole where the enlargement is sharp and blended at its edges.
    auto d = dac();
    d[3 * 9] = d[3 * 9 + 1] = d[3 * 9 + 2] = 63;
    framebuffer()[320 + 240 * 640] = 9;
    waitVerticalRetrace();
    const std::uint32_t centre = surfacePixel(window, 450, 12 + 338);
    EXPECT_GE(centre & 0xFF, 0x80u) << std::hex << centre;
    EXPECT_EQ(centre & 0xFF, centre >> 16 & 0xFF) << "a grey, not a colour";
    EXPECT_EQ(surfacePixel(window, 446, 12 + 338), 0x000000u);
    EXPECT_EQ(surfacePixel(window, 450, 12 + 334), 0x000000u);
    // Around it, each pixel is what sampling the screen enlarged twice gives, to rounding.
    const auto screen = [](int x, int y) { return x == 320 && y == 240 ? 0xFFFFFFu : 0u; };
    for (int y = 12 + 334; y <= 12 + 341; ++y) {
        for (int x = 446; x <= 454; ++x) {
            const auto expected = static_cast<int>(test::sharpPixel(screen, x, y - 12, 900, 675, 2) & 0xFF);
            EXPECT_NEAR(static_cast<int>(surfacePixel(window, x, y) & 0xFF), expected, 3) << x << ", " << y;
        }
    }
    setTextMode();
}

TEST_F(SdlBackendTest, ClosingTheWindowCallsTheCloseHandlerOrEndsOrderly) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    pollEvents();
    EXPECT_EQ(closes, 1);
    setCloseHandler(nullptr);
    SDL_PushEvent(&quit);
    EXPECT_EQ(testing_support::haltCode([] { pollEvents(); }), kExitOrderly);
    SDL_PushEvent(&quit);  // clicked again while the program ends: its clean-up goes on
    EXPECT_NO_THROW(pollEvents());
}

// A folder or archive dropped on the window ends the run as a close does, and the program is
// asked to start again on it; the new run begins with no close handler of the old one.
TEST_F(SdlBackendTest, ADroppedIssueEndsTheRunAndTheProgramStartsAgainOnIt) {
    EXPECT_FALSE(restartWanted());
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    drop.drop.file = SDL_strdup("/media/cdrom/collection.zip");
    SDL_PushEvent(&drop);
    pollEvents();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(issueArgument(), "/media/cdrom/collection.zip");
    EXPECT_TRUE(restartWanted());
    EXPECT_FALSE(restartWanted());  // once
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_THROW(pollEvents(), ProgramHalt);  // no handler now: the orderly end
    EXPECT_EQ(closes, 1);
}

TEST_F(SdlBackendTest, AudioUnderTheDummyDriverOpensOrFailsQuietly) {
    const bool opened = openAudio([](std::span<std::uint8_t> out) { std::fill(out.begin(), out.end(), 0x80); });
    EXPECT_EQ(audioOpen(), opened);
    lockAudio();
    unlockAudio();
    closeAudio();
    EXPECT_FALSE(audioOpen());
    lockAudio();  // safe with nothing open
    unlockAudio();
}

// What reaches the speakers, through SDL's disk audio driver (it writes the device's samples,
// at the device's pace, to a file): the music's start stays within a tenth of full scale in its
// first 30 ms although the stream jumps from the middle at once, then plays; a stop fades out.
void playToneOnALowLevel(std::span<std::uint8_t> out) {
    static std::size_t n = 0;
    for (std::uint8_t& v : out) v = (n++ / 10 % 2) != 0 ? 70 : 30;
}

TEST(SdlAudioTest, TheSpeakersGetASoftStartAndASoftStop) {
    const std::string file = (std::filesystem::temp_directory_path() / ("kalmir-speakers-" + std::to_string(::getpid()) + ".raw")).string();
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    char name[] = "kalmir";
    char* argv[] = {name, nullptr};
    ASSERT_EQ(init(1, argv), InitResult::Run);
    const bool opened = openAudio(playToneOnALowLevel);
    if (opened) {
        SDL_Delay(400);
        closeAudio();  // returns once the fade has been played
        EXPECT_FALSE(audioOpen());
    }
    shutdown();
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!opened) GTEST_SKIP() << "no disk audio driver in this SDL";
    std::ifstream in(file, std::ios::binary);
    std::vector<float> samples;
    for (float f; in.read(reinterpret_cast<char*>(&f), sizeof f);) samples.push_back(f);
    std::filesystem::remove(file);
    constexpr std::size_t kThirtyMs = kAudioRate * 30 / 1000;
    ASSERT_GT(samples.size(), kAudioRate / 4);
    float start = 0, later = 0;
    for (std::size_t i = 0; i < kThirtyMs; ++i) start = std::max(start, std::abs(samples[i]));
    for (std::size_t i = kAudioRate / 4; i < kAudioRate * 3 / 10 && i < samples.size(); ++i) later = std::max(later, std::abs(samples[i]));
    EXPECT_LT(start, 0.1f);
    EXPECT_GT(later, 0.02f) << "no music after a quarter of a second";
    // The fade: silence at the end, reached by a ramp of small steps from where the music was.
    ASSERT_EQ(samples.back(), 0.0f);
    std::size_t last = samples.size() - 1;
    while (last > 0 && samples[last] == 0.0f) --last;
    const auto fade = static_cast<std::size_t>(kAudioRate * 0.005);
    ASSERT_GT(last, fade);
    EXPECT_GT(std::abs(samples[last - fade]), 0.01f) << "the music had stopped before the fade";
    for (std::size_t i = last - fade + 1; i <= last + 1; ++i) EXPECT_LT(std::abs(samples[i] - samples[i - 1]), 0.02f) << i;
}

TEST_F(SdlBackendTest, MemoryFiguresArePlausibleForTheReader) {
    EXPECT_GT(freeMemoryBytes(), 64u * 1024u);
    EXPECT_LE(freeMemoryBytes(), 640u * 1024u);
    EXPECT_EQ(xmsPoolBytes(), 16u * 1024u * 1024u);
}

}  // namespace
}  // namespace kalmir::platform::sdl
