#include "tools/spptool/commands.h"

namespace kalmir::tools {

void addImageCommands(CLI::App&) {}

}  // namespace kalmir::tools
