// Fuzz target: the "Palette" loader.
#include "fuzz/image_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmir;
    fuzz::resetMachine();
    const std::string path = fuzz::writeInput({data, size});
    // Zeroed first, so the loop below reads set values even when loading halts partway.
    Palette palette{};
    // The load result is dropped: refusal passes too.
    fuzz::runGuarded([&] { loadPalette(path, palette); });
    for (std::uint8_t c : palette) (void)c;
    return 0;
}
