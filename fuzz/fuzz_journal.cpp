// Fuzz target: a journal of an interrupted replacement, as the next writer in a folder finds it
// (the input planted as the journal of a process that is gone, beside a few files, old-file
// copies and a staging folder). Whatever it says, the clean-up may rename or remove only names
// inside that folder: the files outside it, and the folder itself, must stay as they were.
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/host_files.h"

namespace {

namespace fs = std::filesystem;

// A process id no process has (above any pid_max).
constexpr const char* kGonePid = "2147483647";

void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmir;
    const fs::path base = fuzz::workDirectory() / "journal";
    const fs::path folder = base / "folder";
    const fs::path outside = base / "outside";
    fs::remove_all(base);
    fs::create_directories(folder);
    fs::create_directories(outside);
    put(outside / "KALMIR#1.SPP", "outside");
    const std::string prefix = std::string(".kalmir-") + kGonePid + "-0000000000000000";
    put(folder / "KALMIR#1.SPP", "new");
    put(folder / "KALMIR#1.MUS", "old");
    put(folder / (prefix + "-KALMIR#1.SPP.old"), "old");
    put(folder / (prefix + "-KALMIR#1.MUS.tmp"), "new");
    fs::create_directories(folder / (prefix + "-site.stage") / "fonts");
    std::ofstream(folder / (prefix + ".journal"), std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    host::removeStaleWork(folder);
    if (contents(outside / "KALMIR#1.SPP") != "outside" || !fs::is_directory(folder)) __builtin_trap();
    return 0;
}
