#pragma once
// A copy of the demo issue's sources (sample/issue) in a fresh temporary folder, and the folder
// of the art and module the build generated for it (BUILD/issue-src, a search folder).
#include <unistd.h>

#include <filesystem>
#include <string>

namespace kalmir::testing_support {

inline const std::filesystem::path kDemoSampleSources = std::filesystem::path(KALMIR_SOURCE_DIR) / "sample" / "issue";
inline const std::filesystem::path kDemoGeneratedSources = std::filesystem::path(KALMIR_BINARY_DIR) / "issue-src";

inline std::filesystem::path freshDemoCopy(const std::string& name) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kalmir-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::copy(kDemoSampleSources, dir, std::filesystem::copy_options::recursive);
    return dir;
}

}  // namespace kalmir::testing_support
