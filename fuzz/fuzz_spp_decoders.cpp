// Fuzz target: spptool's readers of issue files (the way back to sources): the four image
// decoders, the "Mag text file" reader and the MENU.SPP reader, each on the same input. A file
// they refuse throws the tools' one-line error (std::runtime_error).
#include <stdexcept>

#include "tools/kinds/mag_text.h"
#include "tools/kinds/menu_file.h"
#include "tools/kinds/image_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmir::tools;
    const std::span<const std::uint8_t> file(data, size);
    const auto attempt = [](auto&& body) {
        try {
            body();
        } catch (const std::runtime_error&) {
        }
    };
    attempt([&] { decodePaletteSpp(file); });
    attempt([&] { decodePictureSpp(file); });
    attempt([&] { decodeSpritesSpp(file); });
    attempt([&] { decodeFontSpp(file); });
    attempt([&] { readMagText(file); });
    attempt([&] { readMenuFile(file); });
    return 0;
}
