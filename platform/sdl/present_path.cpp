// Which way frames reach the window, chosen once when it opens (choosePresentPath).
#include <SDL.h>

#include <filesystem>
#include <string>

#include "platform/sdl/sdl_state.h"

namespace kalmir::platform::sdl {
namespace {

// True when the renderer draws through an OpenGL that runs on the processor (Mesa's llvmpipe,
// softpipe or swrast), as on a virtual X display.
bool renderingInSoftwareGl(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
    if (SDL_strncasecmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
    if (!name) return false;
    const std::string glRenderer(reinterpret_cast<const char*>(name));
    for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
        if (glRenderer.find(soft) != std::string::npos) return true;
    }
    return false;
}

// True when the machine has a device an OpenGL driver could draw with (a DRI node, or the
// proprietary NVIDIA driver's). Without one, OpenGL can only run on the processor.
bool hasGraphicsDevice() {
    std::error_code error;
    if (std::filesystem::exists("/dev/nvidia0", error)) return true;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) return true;
    }
    return false;
}

bool openWindow(int x, int y, int width, int height) {
    state.window = SDL_CreateWindow("kalmir", x, y, width, height, SDL_WINDOW_RESIZABLE);
    return state.window != nullptr;
}

}  // namespace

// The default is SDL's renderer: the graphics device scales the picture; where no accelerated
// renderer starts, SDL's software renderer stands in. Without a graphics device (no DRI node,
// no NVIDIA driver), or when the renderer turns out to be OpenGL drawn by the processor
// (llvmpipe on a virtual X display), the window's own surface is drawn into and only the rows
// that changed are sent (surface_presenter.cpp): loading OpenGL there maps tens of megabytes for
// nothing, and a renderer would copy and send the whole window every frame. A surface that is
// not 32 bits a pixel goes back to the renderer. KALMIR_SDL_PRESENT ("surface" or "renderer")
// overrides the choice; the user's own choice of renderer (SDL_RENDER_DRIVER) is left alone.
// docs/PERFORMANCE.md has the measured costs.
bool choosePresentPath(int x, int y, int width, int height) {
    const char* choice = SDL_getenv("KALMIR_SDL_PRESENT");
    bool surface = choice ? SDL_strcasecmp(choice, "surface") == 0
                          : !SDL_getenv("SDL_RENDER_DRIVER") && !videoDriverIsVirtual() && !hasGraphicsDevice();
    if (surface) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!openWindow(x, y, width, height)) return false;
    if (!surface) {
        state.screen.renderer = SDL_CreateRenderer(state.window, -1, 0);
        if (state.screen.renderer && !choice && renderingInSoftwareGl(state.screen.renderer)) {
            destroyRendererAndWindow();
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            SDL_GL_UnloadLibrary();
            if (!openWindow(x, y, width, height)) return false;
            surface = true;
        }
    }
    if (surface) {
        state.path = PresentPath::WindowSurface;
        if (windowSurface()) return true;
        destroyRendererAndWindow();
        if (!openWindow(x, y, width, height)) return false;
    }
    state.path = PresentPath::Renderer;
    if (!state.screen.renderer) state.screen.renderer = SDL_CreateRenderer(state.window, -1, SDL_RENDERER_SOFTWARE);
    return state.screen.renderer && createScreenTexture(state.screen);
}

}  // namespace kalmir::platform::sdl
