#pragma once
// What every backend does the same way around its events: the pointer and the handlers the
// program set, delivery that never nests (a handler that polls gets no delivery of its own, so
// no handler runs in the middle of another), and a close request that goes to the close
// handler or, without one, ends the program orderly once.
#include <cstdint>

#include "platform/platform.h"
#include "runtime/exit.h"

namespace kalmir::platform {

struct EventDelivery {
    PointerState pointer{};
    PointerHandler pointerHandler = nullptr;
    KeyHandler keyHandler = nullptr;
    bool delivering = false;
    CloseHandler closeHandler = nullptr;
    bool closeHalted = false;
    LeavingHandler leavingHandler = nullptr;
};

// Marks a delivery as running for its lifetime; false (and nothing marked) when one already
// runs, and the caller then delivers nothing.
class DeliveryScope {
public:
    explicit DeliveryScope(EventDelivery& delivery) : delivery_(delivery.delivering ? nullptr : &delivery) {
        if (delivery_) delivery_->delivering = true;
    }
    ~DeliveryScope() {
        if (delivery_) delivery_->delivering = false;
    }
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;
    explicit operator bool() const { return delivery_ != nullptr; }

private:
    EventDelivery* delivery_;
};

// The pointer is at (x, y) now: noted, and the pointer handler told.
inline void movePointer(EventDelivery& delivery, int x, int y) {
    delivery.pointer.x = x;
    delivery.pointer.y = y;
    if (delivery.pointerHandler) delivery.pointerHandler(x, y, delivery.pointer.buttons);
}

// Buttons (PointerState's bits) held down or let go.
inline void pressButtons(EventDelivery& delivery, std::uint16_t buttons) {
    delivery.pointer.buttons = static_cast<std::uint16_t>(delivery.pointer.buttons | buttons);
}
inline void releaseButtons(EventDelivery& delivery, std::uint16_t buttons) {
    delivery.pointer.buttons = static_cast<std::uint16_t>(delivery.pointer.buttons & ~buttons);
}

inline void requestClose(EventDelivery& delivery) {
    if (delivery.closeHandler) {
        delivery.closeHandler();
    } else if (!delivery.closeHalted) {
        // Once: a second request while the program ends must not cut its clean-up short.
        delivery.closeHalted = true;
        haltProgram(kExitOrderly);
    }
}

}  // namespace kalmir::platform
