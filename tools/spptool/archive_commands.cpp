#include "tools/spptool/commands.h"

namespace kalmir::tools {

void addArchiveCommands(CLI::App&) {}

}  // namespace kalmir::tools
