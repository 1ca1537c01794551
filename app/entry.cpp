#include "app/entry.h"

#include "runtime/exit.h"

namespace kalmir {

void programEntry() {
    exitInit();
    // Start-up and the main loop are not here yet: the orderly end.
    haltProgram(kExitOrderly);
}

}  // namespace kalmir
