#pragma once
// Which keys the reader has been told are down, shared by the backends that get their keys
// from a window system: a release the reader never saw pressed is dropped, and losing the
// focus releases every held key (keys released in another window never reach us, and a held
// Ctrl or Alt must not linger in the key table after Alt+Tab).
#include <bitset>
#include <cstdint>

#include "platform/platform.h"

namespace kalmir::platform {

struct KeyTracker {
    std::bitset<128> down;  // make codes reported pressed and not yet released
};

inline void trackKey(KeyTracker& keys, KeyHandler handler, std::uint8_t make, bool down) {
    if (make == 0 || make >= keys.down.size()) return;
    if (!down && !keys.down.test(make)) return;
    keys.down.set(make, down);
    if (handler) handler(down ? make : static_cast<std::uint8_t>(make | 0x80));
}

inline void releaseAllKeys(KeyTracker& keys, KeyHandler handler) {
    for (std::size_t make = 1; make < keys.down.size(); ++make) {
        if (keys.down.test(make)) trackKey(keys, handler, static_cast<std::uint8_t>(make), false);
    }
}

}  // namespace kalmir::platform
