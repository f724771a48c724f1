// The Linux host's one reset, over the records of its parts.
#include "host/linux/fossil_port.h"
#include "host/linux/linux_host.h"
#include "host/linux/view.h"
#include "host/screen.h"

void linux_host_reset() {
    fossil_driver_forget();
    fossil_stdio_use(0, 1);
    linux_keyboard_use_fd(-1);
    view_use_fds(1, 2);
    screen_reset(local_screen);
    linux_stop_forget();
}
