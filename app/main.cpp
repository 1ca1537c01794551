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
    const int status = kalmir::runProgram(kalmir::programEntry);
    kalmir::platform::shutdown();
    return status;
}
