// The SDL window's place on the desktop: the frame position it is remembered by (SDL gives
// the position of the window's inside, below the decorations), the displays a remembered place
// is fitted onto, and full screen where no window manager is there to make it.
#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <vector>

#include "platform/sdl/sdl_state.h"

namespace kalmir::platform::sdl {

bool windowManagerRunning() {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!state.window || !SDL_GetWindowWMInfo(state.window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    Display* display = info.info.x11.display;
    // An EWMH window manager names its own check window on the root window.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType,
                                          &type, &format, &items, &left, &data);
    const bool found = status == Success && data != nullptr && items > 0;
    if (data) XFree(data);
    return found;
#else
    return true;
#endif
}

// The frame's top left corner: the window's position less its decorations.
SDL_Point framePosition() {
    int x = 0, y = 0, top = 0, left = 0;
    SDL_GetWindowPosition(state.window, &x, &y);
    if (SDL_GetWindowBordersSize(state.window, &top, &left, nullptr, nullptr) != 0) top = left = 0;
    return {x - left, y - top};
}

// The bounds of every display there is now.
std::vector<DesktopRect> displayBounds() {
    std::vector<DesktopRect> displays;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect r{};
        if (SDL_GetDisplayBounds(i, &r) == 0 && r.w > 0 && r.h > 0) displays.push_back({r.x, r.y, r.w, r.h});
    }
    return displays;
}

void keepFrameOnDisplays() {
    int top = 0, left = 0, bottom = 0, right = 0;
    // The decorations are known once the window manager has framed the window (or at once
    // without one): until then this is tried again at the window's next events.
    if (!state.framePending || !state.window || SDL_GetWindowBordersSize(state.window, &top, &left, &bottom, &right) != 0) return;
    if (windowManagerRunning() && top == 0 && left == 0 && bottom == 0 && right == 0) return;
    state.framePending = false;
    int width = 0, height = 0;
    SDL_GetWindowSize(state.window, &width, &height);
    const SDL_Point frame = framePosition();
    const DesktopRect wanted{frame.x, frame.y, width + left + right, height + top + bottom};
    const std::vector<DesktopRect> displays = displayBounds();
    const DesktopRect placed = placeOnDisplays(wanted, displays);
    if (placed.x == wanted.x && placed.y == wanted.y && placed.width == wanted.width && placed.height == wanted.height) return;
    SDL_SetWindowSize(state.window, std::max(kScreenWidth, placed.width - left - right),
                      std::max(kScreenHeight, placed.height - top - bottom));
    // SDL places a window that is already shown by its inside, below the decorations.
    SDL_SetWindowPosition(state.window, placed.x + left, placed.y + top);
}

// Full screen without a window manager: the window itself made borderless and as large as its
// display, and back. SDL's own full screen asks the window manager, and with none nothing
// changes but SDL's idea of the window's size.
void setOwnFullscreen(bool on) {
    if (on == state.ownFullscreen) return;
    if (on) {
        SDL_GetWindowPosition(state.window, &state.beforeOwnFullscreen.x, &state.beforeOwnFullscreen.y);
        SDL_GetWindowSize(state.window, &state.beforeOwnFullscreen.w, &state.beforeOwnFullscreen.h);
        SDL_Rect bounds{};
        const int index = SDL_GetWindowDisplayIndex(state.window);
        if (SDL_GetDisplayBounds(index < 0 ? 0 : index, &bounds) != 0) return;
        SDL_SetWindowBordered(state.window, SDL_FALSE);
        SDL_SetWindowPosition(state.window, bounds.x, bounds.y);
        SDL_SetWindowSize(state.window, bounds.w, bounds.h);
    } else {
        const SDL_Rect& r = state.beforeOwnFullscreen;
        SDL_SetWindowSize(state.window, r.w, r.h);
        SDL_SetWindowPosition(state.window, r.x, r.y);
        SDL_SetWindowBordered(state.window, SDL_TRUE);
    }
    state.ownFullscreen = on;
}

}  // namespace kalmir::platform::sdl
