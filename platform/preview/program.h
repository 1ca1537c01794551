#pragma once
// Where the running program lies, and handing over to another program of the same install.
#include <filesystem>
#include <string>
#include <vector>

namespace kalmir::platform::preview {

// The folder of the running program's executable (empty when the system does not say).
std::filesystem::path programFolder();

// Replaces this process with `program` (a path, or a name looked up on PATH) and `arguments`
// (without the program's name). Returns only on failure, with the system's reason.
std::string execProgram(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace kalmir::platform::preview
