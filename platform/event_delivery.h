#pragma once
// What every backend does the same way around its events: delivery never nests (a handler that
// polls gets no delivery of its own, so no handler runs in the middle of another), and a close
// request goes to the close handler or, without one, ends the program orderly once.
#include "platform/platform.h"
#include "runtime/exit.h"

namespace kalmir::platform {

struct EventDelivery {
    bool delivering = false;
    CloseHandler closeHandler = nullptr;
    bool closeHalted = false;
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
