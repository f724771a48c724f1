// The caller on a serial line with a modem: raw 8N1 at the door's rate,
// carrier from DCD, DTR lowered to hang up.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "host/linux/fossil_port.h"

namespace {

// Speeds by the rate code in bits 7-5 of the line parameters.
const speed_t rate_speeds[8] = {B19200, B38400, B300, B600, B1200, B2400, B4800, B9600};

}  // namespace

namespace {

// Raw 8N1 with the modem's carrier counting, saving the line's own modes.
bool make_serial_line(fossil_port* port, int fd) {
    termios original{};
    if (tcgetattr(fd, &original) != 0) return false;
    termios line = original;
    cfmakeraw(&line);
    line.c_cflag |= CREAD;
    // CLOCAL off: the modem's DCD counts. HUPCL off: a release without a
    // hang-up leaves the call up for the BBS.
    line.c_cflag &= ~static_cast<tcflag_t>(CLOCAL | HUPCL | CSTOPB);
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &line) != 0) return false;
    port->in = fossil_descriptor{};
    port->in.fd = fd;
    port->in.changed_modes = true;
    port->in.saved_modes = original;
    port->in.identity = fossil_line_identity(fd);
    port->out = port->in;
    port->out.changed_modes = false;
    int lines = 0;
    port->modem_lines = ioctl(fd, TIOCMGET, &lines) == 0;
    return true;
}

}  // namespace

bool fossil_serial_open(fossil_port* port, const char* path) {
    // O_NONBLOCK: the open must not wait for carrier with CLOCAL off.
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    if (!make_serial_line(port, fd)) {
        close(fd);
        return false;
    }
    return true;
}

bool fossil_serial_adopt(fossil_port* port, int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    if ((flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    if (!make_serial_line(port, fd)) {
        if ((flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags);
        return false;
    }
    port->handed_over = true;
    port->in.changed_flags = (flags & O_NONBLOCK) == 0;
    port->in.saved_flags = flags;
    return true;
}

void fossil_serial_set_rate(fossil_port* port, uint8_t line_parameters) {
    termios line{};
    if (port->in.fd < 0 || tcgetattr(port->in.fd, &line) != 0) return;
    speed_t speed = rate_speeds[line_parameters >> 5];
    cfsetispeed(&line, speed);
    cfsetospeed(&line, speed);
    tcsetattr(port->in.fd, TCSANOW, &line);
}

bool fossil_serial_carrier(fossil_port* port) {
    // A line without modem control (a pseudo-terminal, some adapters) has
    // its carrier as long as it reads no end.
    int lines = 0;
    if (!port->modem_lines || ioctl(port->in.fd, TIOCMGET, &lines) != 0) return true;
    return (lines & TIOCM_CD) != 0;
}

// Lowers DTR once the last bytes are on the wire, so the modem hangs up.
void fossil_serial_hang_up(fossil_port* port) {
    int fd = port->in.fd;
    tcdrain(fd);
    int dtr = TIOCM_DTR;
    if (ioctl(fd, TIOCMBIC, &dtr) == 0) return;
    termios line{};
    if (tcgetattr(fd, &line) != 0) return;
    cfsetospeed(&line, B0);
    if (tcsetattr(fd, TCSANOW, &line) == 0) port->hung_up_by_speed = true;
}

// The line's own settings back, except that closing it must not drop the
// call, and a line hung up by speed 0 keeps DTR down.
void fossil_serial_release(fossil_port* port) {
    int fd = port->in.fd;
    if (fd < 0) return;
    termios original = port->in.saved_modes;
    original.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    if (port->hung_up_by_speed) cfsetospeed(&original, B0);
    tcsetattr(fd, TCSANOW, &original);
    port->in.changed_modes = false;
    if (port->handed_over) {
        // The BBS's descriptor: its flags back, and it stays open.
        fossil_line_give_back(&port->in);
        return;
    }
    close(fd);
    port->in.fd = port->out.fd = -1;
}
