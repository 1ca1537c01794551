// Fuzz target: the SDL reader's window settings file (kalmir.toml, toml++ underneath). Whatever
// the text, reading ends with usable settings, or the defaults and a warning.
#include <cstdlib>
#include <string_view>

#include "platform/sdl/desktop.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmir::platform;
    sdl::WindowSettings settings;
    std::string warning;
    sdl::readSettings(std::string_view(reinterpret_cast<const char*>(data), size), "kalmir.toml", settings, warning);
    if (settings.width != 0 && (settings.width < kScreenWidth || settings.width > sdl::kMaxWindowSide)) std::abort();
    if (settings.height != 0 && (settings.height < kScreenHeight || settings.height > sdl::kMaxWindowSide)) std::abort();
    // What is written reads back the same, without a warning.
    sdl::WindowSettings again;
    std::string none;
    sdl::readSettings(sdl::settingsText(settings), "kalmir.toml", again, none);
    if (!none.empty() || again.width != settings.width || again.height != settings.height ||
        again.fullscreen != settings.fullscreen || again.scale != settings.scale ||
        (settings.x && settings.y && (again.x != settings.x || again.y != settings.y))) {
        std::abort();
    }
    return 0;
}
