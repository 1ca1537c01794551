#include "tools/spptool/commands.h"

namespace kalmir::tools {

void addIssueCommands(CLI::App&) {}

}  // namespace kalmir::tools
