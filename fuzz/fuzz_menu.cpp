// Fuzz target: MENU.SPP. The loader reads the file, lays out the bar and builds its buttons;
// then the bar is drawn and every pop-up's text laid out, as the main screen does.
#include "fuzz/fuzz_support.h"
#include "magazine/menu.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmir;
    fuzz::resetMachine();
    fuzz::prepareInterface();
    const std::string path = fuzz::writeInput({data, size}, "MENU.SPP");
    fuzz::runGuarded([&] {
        loadMenuDefinitions(path);
        drawMenuBar();
        for (int i = 1; i <= kMenuEntryCount; ++i) {
            const MenuEntry& e = menuState.menuEntries[static_cast<std::size_t>(i)];
            if (!e.captions || !e.details || !e.fileNames) continue;
            if (e.captions->count() != e.details->count() || e.captions->count() != e.fileNames->count()) std::abort();
            const PopupGeometry g = popupGeometry(e.captions->count());
            for (std::uint16_t k = 1; k <= g.itemCount; ++k) layoutPopupItem(e.captions->item(k), e.details->item(k));
        }
    });
    clearMenuEntries(menuState);
    return 0;
}
