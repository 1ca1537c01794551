#pragma once
// Points the SDL reader's settings file and screenshot folder into a fresh temporary folder of
// the test program, so no test reads or writes the user's own. Made once, before any test.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kalmir::testing {

inline const std::filesystem::path& privateFolders() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("kalmir-sdl-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path / "config");
        std::filesystem::create_directories(path / "pictures");
        ::setenv("XDG_CONFIG_HOME", (path / "config").c_str(), 1);
        ::setenv("XDG_PICTURES_DIR", (path / "pictures").c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(
                std::filesystem::temp_directory_path() / ("kalmir-sdl-test-" + std::to_string(::getpid())), ignored);
        });
        return path;
    }();
    return folder;
}

// Set up before main, and so before any test starts the backend.
inline const bool kPrivateFoldersSet = !privateFolders().empty();

}  // namespace kalmir::testing
