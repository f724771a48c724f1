// The door's standard output and error: both are the local console, as
// under DOS, so their text is shown where the local screen goes.
#include <cstring>

#include "host/dos.h"
#include "host/linux/view.h"

void dos_write_stdout(const char* text) {
    view_local_write(text, static_cast<int>(std::strlen(text)), local_text::door);
}

void dos_write_stderr(const char* text) {
    view_local_write(text, static_cast<int>(std::strlen(text)), local_text::door);
}
