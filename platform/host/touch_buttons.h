#pragma once
// Touches and pens, shared by the backends: a tap brings the pointer's move and its press in
// the same moment, but the reader's loops judge a press by where the pointer was when they
// last looked (the pop-up takes the row of the pass before). So the press of a touch is shown
// one frame after it came, when the move has been seen, and its release one frame after the
// press was shown: a tap then acts as the click of a mouse moved there first. A mouse's
// buttons do not pass through here.
#include <cstdint>

#include "platform/host/event_delivery.h"

namespace kalmir::platform {

struct TouchButtons {
    std::uint16_t heldPresses = 0;   // pressed by a touch, not yet shown
    std::uint16_t heldReleases = 0;  // let go, shown after their press
    std::int64_t pressFrame = -1;    // the frame the held presses came in
    std::int64_t shownFrame = -1;    // the frame the last touch press was shown in
};

inline void pressTouch(TouchButtons& touch, std::uint16_t buttons, std::int64_t frame) {
    if (buttons == 0) return;
    touch.heldPresses = static_cast<std::uint16_t>(touch.heldPresses | buttons);
    touch.heldReleases = static_cast<std::uint16_t>(touch.heldReleases & ~buttons);
    touch.pressFrame = frame;
}

// A release waits while its press is held or was shown in this very frame.
inline void releaseTouch(EventDelivery& delivery, TouchButtons& touch, std::uint16_t buttons, std::int64_t frame) {
    if (buttons == 0) return;
    const auto waiting = static_cast<std::uint16_t>(buttons & (touch.heldPresses | (touch.shownFrame >= frame ? buttons : 0)));
    touch.heldReleases = static_cast<std::uint16_t>(touch.heldReleases | waiting);
    releaseButtons(delivery, static_cast<std::uint16_t>(buttons & ~waiting));
}

// The buttons a touch holds now, all of them (as a pointer event of the browser gives them).
inline void setTouchButtons(EventDelivery& delivery, TouchButtons& touch, std::uint16_t buttons, std::int64_t frame) {
    const auto seen = static_cast<std::uint16_t>((delivery.pointer.buttons | touch.heldPresses) & ~touch.heldReleases);
    pressTouch(touch, static_cast<std::uint16_t>(buttons & ~seen), frame);
    releaseTouch(delivery, touch, static_cast<std::uint16_t>(seen & ~buttons), frame);
}

// At every delivery: what is due in `frame` is shown.
inline void deliverTouchButtons(EventDelivery& delivery, TouchButtons& touch, std::int64_t frame) {
    if (touch.heldPresses != 0 && frame > touch.pressFrame) {
        pressButtons(delivery, touch.heldPresses);
        touch.heldPresses = 0;
        touch.shownFrame = frame;
    }
    if (touch.heldReleases != 0 && (touch.heldReleases & touch.heldPresses) == 0 && frame > touch.shownFrame) {
        releaseButtons(delivery, touch.heldReleases);
        touch.heldReleases = 0;
    }
}

// Something is held back: the backend must not sleep past the next frame.
inline bool touchPending(const TouchButtons& touch) { return touch.heldPresses != 0 || touch.heldReleases != 0; }

// Focus lost: nothing held is shown any more.
inline void forgetTouches(TouchButtons& touch) { touch = TouchButtons{}; }

}  // namespace kalmir::platform
