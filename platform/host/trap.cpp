// The invalid-instruction trap, shared by every backend: the host's SIGILL. Unwinding out of a
// signal handler is not safe, so the trap writes the report with async-signal-safe calls and
// ends the process at once; the operating system releases what the clean-up chain would have.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "platform/platform.h"

namespace kalmir::platform {
namespace {

constexpr std::size_t kMaxTrapReport = 256;

// Filled before the handler is installed, only read inside it.
std::array<char, kMaxTrapReport> trapReport{};
std::size_t trapReportLength = 0;
struct sigaction previousHandler {};
bool installed = false;

extern "C" void invalidInstructionTrap(int) {
    ssize_t ignored = ::write(STDOUT_FILENO, trapReport.data(), trapReportLength);
    (void)ignored;
    ::_exit(1);
}

}  // namespace

void installInstructionTrap(std::string_view report) {
    trapReportLength = std::min(report.size(), trapReport.size());
    std::copy_n(report.begin(), trapReportLength, trapReport.begin());
    struct sigaction action {};
    action.sa_handler = invalidInstructionTrap;
    sigemptyset(&action.sa_mask);
    installed = ::sigaction(SIGILL, &action, &previousHandler) == 0;
}

void removeInstructionTrap() {
    if (installed) ::sigaction(SIGILL, &previousHandler, nullptr);
    installed = false;
}

}  // namespace kalmir::platform
