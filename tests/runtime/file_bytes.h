#pragma once
// Whole files read and written in tests, as bytes or as text (no conversion of line ends), and
// FIFOs read while something writes into them.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace kalmir::testing_support {

// The file's bytes; none when it cannot be read.
inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::string readText(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Replaces the file's content (tests write their fixtures directly, not through host_files).
inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Reads a FIFO whole on a thread while the code under test writes into it.
struct FifoReader {
    std::string got;
    std::thread thread;
    explicit FifoReader(const std::filesystem::path& fifo)
        : thread([this, fifo] { got = readText(fifo); }) {}
    std::string finish() {
        thread.join();
        return got;
    }
};

}  // namespace kalmir::testing_support
