// Fuzz target: the "Sprites 8-bit" loader, into a table as large as start-up's largest.
#include <array>

#include "fuzz/image_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmir;
    fuzz::resetMachine();
    const std::string path = fuzz::writeInput({data, size});
    std::array<Bitmap, 32> table{};
    fuzz::runGuarded([&] { loadSprites(path, table); });
    for (const Bitmap& b : table) {
        if (b.pixels.size() != std::size_t{b.width} * b.height) std::abort();
    }
    return 0;
}
