#include "tools/spptool/commands.h"

namespace kalmir::tools {

void addModCommands(CLI::App&) {}

}  // namespace kalmir::tools
