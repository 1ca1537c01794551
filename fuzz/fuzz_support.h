#pragma once
// Shared by the fuzz targets: a fresh machine per input (headless backend, exit service, XMS,
// graphics), the input as a file the virtual-file layer opens in disk mode, and the rule
// that a fatal end (haltProgram) is an accepted outcome of damaged input.
//
// A reader that ends the program in the middle lets its open handle go (the process ends
// then). Under the fuzzer the process goes on, so the host read handles left open by one input
// (runtime/host_files keeps count of them) are closed before the next.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "graphics/buttons.h"
#include "graphics/display.h"
#include "graphics/graphics.h"
#include "graphics/mouse.h"
#include "graphics/palette.h"
#include "magazine/ui.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/exit.h"
#include "runtime/host_files.h"
#include "storage/bitmap.h"
#include "storage/virtual_file.h"
#include "storage/xms.h"

namespace kalmir::fuzz {

// A folder of this process for the inputs' files.
inline const std::filesystem::path& workDirectory() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("kalmir-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// Writes `bytes` as the file `name` of the work folder; returns its path.
inline std::string writeInput(std::span<const std::uint8_t> bytes, const std::string& name = "INPUT.SPP") {
    const auto path = workDirectory() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

// Interface textures and fonts as start-up would leave them, from fixed patterns: the readers
// that build buttons or draw text need them.
inline void prepareInterface() {
    for (std::size_t t = 0; t < buttonState.buttonTextures.size(); ++t) {
        Bitmap b = makeBitmap(16, 16);
        for (std::size_t i = 0; i < b.pixels.size(); ++i) b.pixels[i] = static_cast<std::uint8_t>(20 + t * 8 + i % 7);
        buttonState.buttonTextures[t] = std::move(b);
    }
    Font font;
    font.rowCount = 16;
    for (std::size_t i = 0; i < font.glyphs.size(); ++i) font.glyphs[i] = static_cast<std::uint8_t>(i * 37u);
    buttonState.captionFont = font;
    interfaceState.mainFont = font;
    interfaceState.titleFont = font;
    interfaceState.listFont = font;
    Font lcd;
    lcd.rowCount = 8;
    for (std::size_t i = 0; i < lcd.glyphs.size(); ++i) lcd.glyphs[i] = static_cast<std::uint8_t>(i * 11u);
    interfaceState.lcdFont = lcd;
    interfaceState.fontTable.fill(nullptr);
    interfaceState.fontTable[0] = &interfaceState.mainFont;
    interfaceState.fontTable[1] = &interfaceState.titleFont;
    interfaceState.fontTable[2] = &interfaceState.listFont;
}

// The services in their start-up order, fresh for one input; disk mode (no archive).
inline void resetMachine(platform::headless::Options options = {}) {
    host::closeLeftHandles();  // what the last input left open
    options.startTime = platform::headless::DateTime{2026, 5, 5, 14, 7, 0};
    platform::headless::reset(options);
    platform::setCloseHandler([] {});
    exitInit();
    xmsInit();
    graphicsInit();
    resetArchive();
    exitState.currentFileName.clear();
}

// Runs `body`; an end through haltProgram is an accepted outcome. Returns the exit code, or
// -1 when the body returned.
template <typename Body>
int runGuarded(Body&& body) {
    int code = -1;
    try {
        body();
    } catch (const ProgramHalt& halt) {
        code = halt.code;
    }
    resetCursor();
    resetDisplay();
    platform::setKeyHandler(nullptr);
    host::closeLeftHandles();
    return code;
}

}  // namespace kalmir::fuzz
