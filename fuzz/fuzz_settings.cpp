// Fuzz target: the settings file KALMIR#1.CFG (any length). It is read as at start-up; then
// the sound-device menu opens on the values read and is cancelled, and the music chooser
// lists the files of the kind the file names, as the main screen's buttons do.
#include <filesystem>

#include "fuzz/fuzz_support.h"
#include "magazine/chooser.h"
#include "magazine/device_menu.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmir;
    fuzz::resetMachine();
    fuzz::prepareInterface();
    static const std::filesystem::path home = [] {
        std::filesystem::current_path(fuzz::workDirectory());
        return fuzz::workDirectory();
    }();
    fuzz::writeInput({data, size}, kSettingsFile);
    fuzz::runGuarded([&] {
        readSettings();
        // "Ooops" after a few frames: the marks are drawn from the values read.
        platform::headless::loadScriptText("wait 2\nclick 425 298\nwait 2\n");
        soundDeviceMenu();
        const MenuItemList list = musicFileList(soundSettings.musicType);
        (void)list;
        writeSettings();
    });
    return 0;
}
