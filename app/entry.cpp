/*
 * Brings up the runtime services, then opens the issue, runs start-up and enters the main loop;
 * start-up reserves extended memory and reads the issue, so both must be settled before it.
 */
#include "app/entry.h"

#include "app/issue_location.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "graphics/graphics.h"
#include "music/sound_output.h"
#include "platform/platform.h"
#include "runtime/exit.h"
#include "runtime/keyboard.h"
#include "storage/virtual_file.h"
#include "storage/xms.h"

namespace kalmir {

void initServices() {
    exitInit();
    archive.archiveName.clear();
    xmsInit();
    graphicsInit();
    keyboardInit();
    initSoundPart();
}

void programEntry() {
    initServices();
    openIssue(platform::issueArgument());
    startup();
    mainLoop();
}

}  // namespace kalmir
