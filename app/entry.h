#pragma once

namespace kalmir {

// The runtime services in their fixed order, each registering its clean-up step: exit report,
// extended memory, graphics and mouse, keyboard, music output. Every end of the program runs
// the steps the other way round, the report last.
void initServices();

// Initialises the services, opens the issue named on the command line (none: the current
// folder), then runs start-up and the main loop. Never returns: the program
// ends through haltProgram.
[[noreturn]] void programEntry();

}  // namespace kalmir
