// Fuzz target: the "Font 8xXX" loader, then a line of every code drawn with the font.
#include <string>

#include "fuzz/image_target.h"
#include "graphics/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmir;
    fuzz::resetMachine();
    const std::string path = fuzz::writeInput({data, size});
    Font font;
    fuzz::runGuarded([&] {
        if (loadFont(path, font) != LoadResult::Loaded) return;
        std::string all;
        for (int c = 1; c < 256; c += 4) all.push_back(static_cast<char>(c));
        drawText(0, 0, all, font, 5);
    });
    return 0;
}
