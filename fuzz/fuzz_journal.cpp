// Fuzz target: a journal of an interrupted replacement, as the next writer in a folder finds it
// (the input planted as the journal of a process that is gone, beside a few files, old-file
// copies and a staging folder). Whatever it says, the clean-up may rename or remove only names
// inside that folder: the files outside it, and the folder itself, must stay as they were.
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "runtime/host_files.h"
#include "tests/runtime/file_bytes.h"

namespace {

namespace fs = std::filesystem;

// A process id no process has (above any pid_max).
constexpr const char* kGonePid = "2147483647";

// The planted files are fixtures, written directly as the tests write theirs.
using kalmir::testing_support::readText;
using kalmir::testing_support::writeBytes;
using kalmir::testing_support::writeText;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmir;
    const fs::path base = fuzz::workDirectory() / "journal";
    const fs::path folder = base / "folder";
    const fs::path outside = base / "outside";
    fs::remove_all(base);
    fs::create_directories(folder);
    fs::create_directories(outside);
    writeText(outside / "KALMIR#1.SPP", "outside");
    const std::string prefix = std::string(".kalmir-") + kGonePid + "-0000000000000000";
    writeText(folder / "KALMIR#1.SPP", "new");
    writeText(folder / "KALMIR#1.MUS", "old");
    writeText(folder / (prefix + "-KALMIR#1.SPP.old"), "old");
    writeText(folder / (prefix + "-KALMIR#1.MUS.tmp"), "new");
    fs::create_directories(folder / (prefix + "-site.stage") / "fonts");
    writeBytes(folder / (prefix + ".journal"), std::vector<std::uint8_t>(data, data + size));
    host::removeStaleWork(folder);
    if (readText(outside / "KALMIR#1.SPP") != "outside" || !fs::is_directory(folder)) __builtin_trap();
    return 0;
}
