// gen_art OUTDIR: writes the demo issue's art (tools/demo_art.h) into OUTDIR.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "tools/demo_art.h"
#include "tools/tool_files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_art OUTDIR\n");
        return 2;
    }
    try {
        const std::filesystem::path out = argv[1];
        std::filesystem::create_directories(out);
        for (const auto& file : kalmir::tools::drawDemoArt()) kalmir::tools::writeOutputFile(out / file.name, file.bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gen_art: %s\n", e.what());
        return 1;
    }
    return 0;
}
