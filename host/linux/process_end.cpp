// The end of the process: everything owed to the caller and the sysop is
// written, the terminal is given back, then the errorlevel goes to the BBS.
#include <cstdlib>

#include "host/dos.h"
#include "host/linux/linux_host.h"
#include "host/linux/view.h"

void dos_exit(int code) {
    linux_fossil_flush();
    view_finish();
    linux_keyboard_restore();
    // std::exit, so files the door left open are flushed as DOS would.
    std::exit(code & 0xFF);
}
