#include "platform/preview/program.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kalmir::platform::preview {

std::filesystem::path programFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path();
}

std::string execProgram(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::vector<std::string> owned{program};
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(program.c_str(), argv.data());
    return std::strerror(errno);
}

}  // namespace kalmir::platform::preview
