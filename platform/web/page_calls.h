#pragma once
// The reader's side of the page calls that are not waits (platform/web/page_calls.cpp).

namespace kalmir::platform::web {

// Hands the page the screen description (magazine/screen_description.h) when its version
// moved since the last hand-over; nothing otherwise. Called before every turn given to the page.
void forwardScreenDescription();

}  // namespace kalmir::platform::web
