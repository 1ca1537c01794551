// The program: the backend's options, then the reader through its one exit path.
#include "app/entry.h"
#include "platform/platform.h"
#include "runtime/exit.h"

int main(int argc, char** argv) {
    if (!kalmir::platform::init(argc, argv)) return 2;
    const int status = kalmir::runProgram(kalmir::programEntry);
    kalmir::platform::shutdown();
    return status;
}
