#pragma once
// The demo issue's art and music, drawn and composed by program: nothing random, every call
// gives the same bytes. gen_art and gen_music write them for the demo issue; spptool new puts
// them into a starter issue.
#include <cstdint>
#include <string>
#include <vector>

namespace kalmir::tools {

struct GeneratedFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// title.png (640 x 480), texture.png (64 x 64), icon-first.png, icon-previous.png,
// icon-last.png, icon-next.png (16 x 16), logo-0.png .. logo-5.png (K A L M I R) and
// digit-0.png .. digit-9.png: indexed PNGs, colour 0 transparent in the icons and the logo.
std::vector<GeneratedFile> drawDemoArt();

// A 31-sample "M.K." module: a short A-minor loop that plays for ever.
std::vector<std::uint8_t> composeDemoModule();

}  // namespace kalmir::tools
