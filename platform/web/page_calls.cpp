// What the page calls into the reader while it waits: functions that never wait themselves, so
// they run between two turns of the reader without disturbing its suspended flow.
#include <emscripten.h>

#include "music/device_menu.h"
#include "runtime/exit.h"

// The page is going away (pagehide): the settings are written now, as the orderly end that a
// closed window gets would write them; the page stores the file it finds.
extern "C" EMSCRIPTEN_KEEPALIVE void kalmir_web_write_settings() {
    try {
        kalmir::writeSettings();
    } catch (const kalmir::ProgramHalt&) {
        // Not written: the page keeps what it stored before.
        kalmir::exitState.currentFileName.clear();
    }
}
