#pragma once

namespace kalmir {

// Initialises the runtime services in their fixed order (each registers its clean-up step),
// then runs start-up and the main loop. Never returns: the program ends through haltProgram.
[[noreturn]] void programEntry();

}  // namespace kalmir
