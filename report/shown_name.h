// A name from a record as the report shows it on a terminal: its control
// bytes made visible, so no name can move the cursor, clear the screen or
// start a line of its own.
#pragma once
#include <string>

// The name with every byte that is a control (C0, DEL; on a UTF-8
// terminal also C1 as U+0080-U+009F), that is not part of valid UTF-8, or
// (on any other terminal) that is not ASCII shown as \xHH.
std::string shown_name(const std::string& name, bool utf8_terminal);
