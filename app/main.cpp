// The program: the backend's options, then the reader through its one exit path.
#include "app/entry.h"
#include "platform/platform.h"
#include "runtime/exit.h"

int main(int argc, char** argv) {
    switch (kalmir::platform::init(argc, argv)) {
        case kalmir::platform::InitResult::Done: return kalmir::kStatusOrderly;
        case kalmir::platform::InitResult::Wrong: return kalmir::kStatusWrongUsage;
        case kalmir::platform::InitResult::Run: break;
    }
    // A run ends orderly when the user asks for another issue (a drop on the window); the
    // program then starts again on it.
    int status = kalmir::runProgram(kalmir::programEntry);
    while (kalmir::platform::restartWanted()) status = kalmir::runProgram(kalmir::programEntry);
    kalmir::platform::shutdown();
    return status;
}
