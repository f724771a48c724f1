// The title the caller sees once the session has started.
#pragma once

// Clears the caller's screen and draws the door's name in light blue.
void show_title_screen();
