// Fuzz target: the whole reader on a small issue (the tests' fixture issue, every resource
// stored unpacked) with one member damaged: start-up loads all of them in its order, then a
// short walk opens the first section, its first item, pages and presses KONIEC.
//
// The input is a patch, so that short inputs reach every member: byte 0 picks the member
// (in archive order), bytes 1-2 give an offset and bytes 3-4 a new length (FFFFh keeps the
// length), the rest is written over the member from that offset.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/entry.h"
#include "fuzz/fuzz_support.h"
#include "tests/app/issue_fixture.h"

namespace {

constexpr const char* kWalk =
    "wait 200\nmove 16 125\nwait 2\nclick 16 125\nwait 10\nmove 300 220\nwait 3\nclick 300 220\nwait 10\n"
    "move 600 60\nwait 3\ntap 51\nwait 3\ntap 4F\nwait 3\nmove 40 25\nwait 2\nclick 40 25\nwait 100\n";

const kalmir::fixture::Issue& baseIssue() {
    static const kalmir::fixture::Issue issue = kalmir::fixture::defaultIssue();
    return issue;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reports of the runs are not wanted on the fuzzer's console.
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull >= 0) ::dup2(devNull, STDOUT_FILENO);
    std::filesystem::current_path(kalmir::fuzz::workDirectory());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmir;
    if (size < 5) return 0;
    fixture::Issue issue = baseIssue();
    const std::string& name = issue.order[data[0] % issue.order.size()];
    fixture::Bytes& member = issue.members[name];
    const std::size_t offset = readLe16({data, size}, 1);
    const std::size_t length = readLe16({data, size}, 3);
    if (length != 0xFFFF) member.resize(std::min<std::size_t>(length, member.size()));
    if (size > 5) {
        if (member.size() < offset + size - 5) member.resize(offset + size - 5);
        std::copy(data + 5, data + size, member.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    issue.writeTo(".");
    std::filesystem::remove("KALMIR#1.CFG");

    host::closeLeftHandles();
    platform::headless::Options options;
    options.startTime = platform::headless::DateTime{2026, 5, 5, 14, 7, 0};
    options.maxFrames = 20000;
    platform::headless::reset(options);
    platform::headless::loadScriptText(kWalk);
    runProgram(programEntry);
    // The walk ends in time; reaching the frame limit is a hang.
    if (exitState.exitCode == platform::headless::kFrameLimitExitCode) std::abort();
    host::closeLeftHandles();
    return 0;
}
