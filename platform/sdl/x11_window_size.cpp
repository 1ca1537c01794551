// Workaround: without a window manager, SDL keeps the full-screen size as the window's after
// Alt+Enter back to a window, although the X server never changed the window. The size the X
// server has is asked for directly, and the picture is laid out in it.
#include <SDL.h>
#include <SDL_syswm.h>

#include "platform/sdl/sdl_state.h"

namespace kalmir::platform::sdl {

void noteRealWindowSize() {
    state.realWidth = state.realHeight = 0;
    if (!state.window) return;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(state.window, &info) && info.subsystem == SDL_SYSWM_X11) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes)) {
            state.realWidth = attributes.width;
            state.realHeight = attributes.height;
        }
    }
#endif
}

}  // namespace kalmir::platform::sdl
