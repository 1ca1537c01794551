#pragma once
#include <CLI/CLI.hpp>

namespace kalmir::tools {

void addExportCommand(CLI::App& app);   // export

}  // namespace kalmir::tools
