// Fuzz target: the headless backend's script parser (and --start-time's date parser). A good
// script is then loaded and delivered for a bounded number of frames, shots left out.
#include <string_view>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmir;
    namespace headless = platform::headless;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    headless::parseDateTime(text.substr(0, 19));
    headless::ScriptParse parse = headless::parseScript(text);
    if (!parse.ok()) {
        if (parse.error.rfind("line ", 0) != 0 || !parse.commands.empty()) std::abort();
        return 0;
    }
    std::erase_if(parse.commands, [](const headless::ScriptCommand& c) { return c.kind == headless::CommandKind::Shot; });
    fuzz::resetMachine();
    fuzz::runGuarded([&] {
        headless::loadScript(std::move(parse.commands));
        for (int frame = 0; frame < 600 && !headless::scriptFinished(); ++frame) {
            platform::pointerState();
            platform::waitVerticalRetrace();
        }
    });
    return 0;
}
