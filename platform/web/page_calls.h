#pragma once
// What the reader tells the page between its turns (platform/web/page_calls.cpp).

namespace kalmir::platform::web {

// Hands the page the screen description (magazine/screen_description.h) when its version
// moved since the last hand-over; nothing otherwise. Called before every turn given to the page.
void forwardScreenDescription();

}  // namespace kalmir::platform::web
