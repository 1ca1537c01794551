// Fuzz target: the "Graphics 8-bit" loader, then the picture shown on the screen as start-up
// shows the title picture.
#include "fuzz/image_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmir;
    platform::headless::Options options;
    options.xms = 2u * 1024u * 1024u;  // room for a full-screen picture and a little more
    fuzz::resetMachine(options);
    const std::string path = fuzz::writeInput({data, size});
    Picture picture;
    fuzz::runGuarded([&] {
        if (loadPicture(path, picture) == LoadResult::Loaded && picture.width <= platform::kScreenWidth &&
            picture.height <= platform::kScreenHeight) {
            drawPicture(0, 0, picture);
        }
    });
    return 0;
}
