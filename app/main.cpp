// The program: the backend's options, then the reader through its one exit path.
#include <string_view>

#include "app/entry.h"
#include "platform/platform.h"
#include "runtime/exit.h"

int main(int argc, char** argv) {
    if (!kalmir::platform::init(argc, argv)) {
        // Asking for the usage or the version is not a failure.
        for (int i = 1; i < argc; ++i) {
            const std::string_view arg = argv[i];
            if (arg == "--help" || arg == "-h" || arg == "--version") return 0;
        }
        return 2;
    }
    const int status = kalmir::runProgram(kalmir::programEntry);
    kalmir::platform::shutdown();
    return status;
}
