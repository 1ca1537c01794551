#pragma once
// spptool's command groups; each file of this folder adds its own.
#include <CLI/CLI.hpp>

namespace kalmir::tools {

void addArchiveCommands(CLI::App& app);   // list, extract, create, block
void addImageCommands(CLI::App& app);     // palette, picture, sprites, font
void addModCommands(CLI::App& app);       // mod info, mod render
void addIssueCommands(CLI::App& app);     // build, unpack
void addNewCommand(CLI::App& app);        // new

}  // namespace kalmir::tools
