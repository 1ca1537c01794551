// gen_music OUT.MOD: writes the demo issue's background module (tools/demo_art.h).
#include <cstdio>
#include <exception>

#include "tools/demo_art.h"
#include "tools/tool_files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_music OUT.MOD\n");
        return 2;
    }
    try {
        kalmir::tools::writeOutputFile(argv[1], kalmir::tools::composeDemoModule());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gen_music: %s\n", e.what());
        return 1;
    }
    return 0;
}
