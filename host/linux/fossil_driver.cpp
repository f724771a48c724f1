// The serial driver's call: the port table and what each function does
// with the port's connection.
#include "host/fossil_driver.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host/dos/monotonic.h"
#include "host/linux/fossil_port.h"
#include "host/linux/linux_host.h"

namespace {

constexpr uint16_t status_always_set = 0x0008;  // as every driver reports it

// Ports open at one time; any number from COM0 to COM128 may be one.
constexpr int fossil_port_capacity = 4;
constexpr int lowest_port = -1;
constexpr int highest_port = 127;
constexpr int variable_name_capacity = 16;  // "DOOR_COM128" and its NUL

// How long receive waits in one go for a byte before it looks at the
// carrier and the stop flag again.
constexpr int receive_wait_ms = 100;

// Longest a waiting door goes without looking at a serial line's DCD.
constexpr int serial_carrier_look_ms = 1000;

fossil_port ports[fossil_port_capacity];
bool release_at_exit_registered = false;

// What a drop file said a port's connection is, until init takes it.
struct hand_over {
    bool made;
    int number;
    uint8_t kind;
    int fd;
};
hand_over hand_overs[fossil_port_capacity];

fossil_port* open_port(int number) {
    for (fossil_port& port : ports)
        if (port.open && port.number == number) return &port;
    return nullptr;
}

// A free record, preferring one that never held a connection, so the ones
// released earlier are still recognised by linux_fossil_uses_fd.
fossil_port* free_port() {
    fossil_port* any = nullptr;
    for (fossil_port& port : ports) {
        if (port.open) continue;
        if (!port.in.identity.known) return &port;
        if (any == nullptr) any = &port;
    }
    return any;
}

bool has_carrier(const fossil_port* port) {
    if (port->carrier_lost) return false;
    if (port->kind == fossil_line_kind::stdio && linux_hangup_received) return false;
    return true;
}

// A serial line's DCD is read again once what was read of it may be old.
bool line_carrier(fossil_port* port) {
    if (!has_carrier(port)) return false;
    if (port->kind != fossil_line_kind::serial) return true;
    const long now = monotonic_ms();
    if (port->dcd_at_ms < 0 || now - port->dcd_at_ms >= fossil_line_known_ms) {
        port->dcd = fossil_serial_carrier(port);
        port->dcd_at_ms = now;
    }
    return port->dcd;
}

uint16_t line_status(const fossil_port* port, bool carrier) {
    uint16_t status = status_always_set;
    if (carrier) status |= fossil_status_carrier;
    if (fossil_line_waiting(port) > 0) status |= fossil_status_byte_waiting;
    if (port->transmit_end < fossil_transmit_capacity) status |= fossil_status_transmit_room;
    if (port->transmit_end == port->transmit_start) status |= fossil_status_transmit_empty;
    return status;
}

// The status call: what arrived comes in. What was sent stays buffered
// until the door waits (host_idle, a nap, a child) or the buffer is full,
// so that it reaches the caller in one write per wait.
uint16_t status(fossil_port* port) {
    fossil_line_fill(port);
    return line_status(port, line_carrier(port));
}

// Waits for a byte as a driver does when asked for one that has not come;
// a lost line or a stop request answers 0 instead.
uint16_t receive(fossil_port* port) {
    while (fossil_line_waiting(port) == 0) {
        fossil_line_flush(port);
        fossil_line_fill(port);
        if (fossil_line_waiting(port) > 0) break;
        if (!line_carrier(port) || linux_stop_requested) return 0;
        pollfd input{port->in.fd, POLLIN, 0};
        const int ready = poll(&input, 1, receive_wait_ms);
        port->drained_at_ms = ready == 0 ? monotonic_ms() : -1;
    }
    return fossil_line_receive(port);
}

void hang_up(fossil_port* port) {
    if (port->hung_up) return;
    fossil_line_flush(port);
    switch (port->kind) {
        case fossil_line_kind::stdio:
            fossil_stdio_hang_up(port);
            break;
        case fossil_line_kind::descriptor:
            fossil_fd_hang_up(port);
            break;
        case fossil_line_kind::serial:
            fossil_serial_hang_up(port);
            break;
    }
    port->hung_up = true;
    port->carrier_lost = true;
}

// Gives the connection back as it was found; the call stays up.
void release(fossil_port* port) {
    if (!port->hung_up) fossil_line_flush(port);
    if (port->kind == fossil_line_kind::serial) {
        fossil_serial_release(port);
    } else {
        fossil_line_give_back(&port->out);
        fossil_line_give_back(&port->in);
    }
    port->open = false;
}

// A process that ends with a port still open (a session start that failed
// after init) must not leave the BBS a raw or non-blocking descriptor.
void release_all_at_exit() {
    for (fossil_port& port : ports)
        if (port.open) release(&port);
}

bool open_connection(fossil_port* port, const fossil_config& config) {
    switch (config.kind) {
        case fossil_line_kind::stdio:
            return fossil_stdio_open(port);
        case fossil_line_kind::descriptor:
            return fossil_fd_open(port, config.fd);
        case fossil_line_kind::serial:
            if (config.device[0] == '\0') return fossil_serial_adopt(port, config.fd);
            return fossil_serial_open(port, config.device);
    }
    return false;
}

// The port's own variable, DOOR_COM<n>, or null when it is not set.
const char* port_variable(int number) {
    char name[variable_name_capacity];
    std::snprintf(name, sizeof name, "DOOR_COM%d", number + 1);
    return std::getenv(name);
}

hand_over* hand_over_of(int number) {
    for (hand_over& h : hand_overs)
        if (h.made && h.number == number) return &h;
    return nullptr;
}

// The connection a drop file handed over, as a configuration.
fossil_config handed_over_config(const hand_over& h) {
    fossil_config config{};
    config.fd = h.fd;
    config.kind =
        h.kind == fossil_hand_over_serial ? fossil_line_kind::serial : fossil_line_kind::descriptor;
    config.telnet = h.kind == fossil_hand_over_telnet;
    return config;
}

// The drop file's word on a port, kept for init when the descriptor can
// carry a call of that kind. The port's own variable replaces any handle,
// none at all included, so a sysop can correct a BBS that writes a wrong one.
uint16_t take_hand_over(int number, uint8_t kind, int fd) {
    if (number < lowest_port || number > highest_port) return 0;
    if (port_variable(number) != nullptr) return fossil_signature;
    if (kind != fossil_hand_over_serial && kind != fossil_hand_over_telnet) return 0;
    if (!fossil_line_connection(fd)) return 0;
    if (kind == fossil_hand_over_serial && !isatty(fd)) return 0;  // a serial line is a terminal
    hand_over* h = hand_over_of(number);
    for (hand_over& unused : hand_overs) {
        if (h != nullptr) break;
        if (!unused.made) h = &unused;
    }
    if (h == nullptr) return 0;
    *h = hand_over{true, number, kind, fd};
    return fossil_signature;
}

// The caller's character set, while the port leaves it open: asked about,
// or learned from the terminal.
uint16_t character_set(fossil_port* port, uint8_t request) {
    if (!port->character_set_open) return 0;
    if (request == fossil_character_set_ask) return fossil_signature;
    if (request != fossil_character_set_utf8) return 0;
    port->character_set_open = false;
    port->codec.utf8 = true;
    return fossil_signature;
}

uint16_t init(int number) {
    if (number < lowest_port || number > highest_port) return 0;
    if (open_port(number) != nullptr) return fossil_signature;
    fossil_config config;
    const char* variable = port_variable(number);
    const hand_over* h = hand_over_of(number);
    if (variable == nullptr && h != nullptr)
        config = handed_over_config(*h);
    else if (!fossil_config_parse(variable, &config))
        return 0;
    fossil_port* port = free_port();
    if (port == nullptr) return 0;
    *port = fossil_port{};
    port->number = number;
    port->kind = config.kind;
    port->codec.telnet = config.telnet;
    port->codec.utf8 = config.utf8;
    port->character_set_open = config.kind != fossil_line_kind::serial && !config.utf8 && !config.cp437;
    if (!open_connection(port, config)) {
        *port = fossil_port{};
        return 0;
    }
    port->open = true;
    port->drained_at_ms = -1;
    port->dcd_at_ms = -1;
    // Standard input or output may be this very connection: the local
    // side learns it now rather than asking on every pass.
    linux_keyboard_port_opened();
    linux_view_port_opened();
    if (config.telnet) {
        // Character at a time, echoed by the door: said before anything else.
        uint8_t offer[telnet_offer_length];
        telnet_offer(&port->codec.telnet_in, offer);
        fossil_line_send_wire(port, offer, telnet_offer_length);
    }
    if (!release_at_exit_registered)
        release_at_exit_registered = std::atexit(release_all_at_exit) == 0;
    return fossil_signature;
}

}  // namespace

uint16_t fossil_driver_call(uint8_t ah, uint8_t al, uint16_t bx, uint16_t dx) {
    linux_signals_install();
    int number = static_cast<int16_t>(dx);
    if (ah == fossil_fn_init) return init(number);
    if (ah == fossil_fn_hand_over) return take_hand_over(number, al, bx);
    fossil_port* port = open_port(number);
    if (port == nullptr) return 0;
    switch (ah) {
        case fossil_fn_set_baud:
            if (port->kind == fossil_line_kind::serial && !port->hung_up)
                fossil_serial_set_rate(port, al);
            return status(port);
        case fossil_fn_send_char:
            fossil_line_send(port, al);
            return line_status(port, has_carrier(port));
        case fossil_fn_receive_char:
            return receive(port);
        case fossil_fn_status:
            return status(port);
        case fossil_fn_deinit:
            release(port);
            return 0;
        case fossil_fn_character_set:
            return character_set(port, al);
        case fossil_fn_set_dtr:
            // Raising DTR again is left alone: the door never does it.
            if (al == 0) hang_up(port);
            return 0;
        default:
            return 0;
    }
}

void fossil_driver_forget() {
    release_all_at_exit();
    for (fossil_port& port : ports) port = fossil_port{};
    for (hand_over& h : hand_overs) h = hand_over{};
}

void linux_fossil_flush() {
    for (fossil_port& port : ports)
        if (port.open) fossil_line_flush(&port);
}

int linux_fossil_wait_fd(bool* ready) {
    int fd = -1;
    for (fossil_port& port : ports) {
        if (!port.open) continue;
        if (fossil_line_waiting(&port) > 0 || !has_carrier(&port)) {
            *ready = true;
            return -1;
        }
        if (fd < 0) fd = port.in.fd;
    }
    return fd;
}

void linux_fossil_waited(const pollfd* waits, int count) {
    const long now = monotonic_ms();
    for (fossil_port& port : ports) {
        if (!port.open) continue;
        const pollfd* seen = nullptr;
        for (int i = 0; i < count && seen == nullptr; ++i)
            if (waits[i].fd == port.in.fd) seen = &waits[i];
        if (seen != nullptr && seen->revents == 0) {
            port.drained_at_ms = now;  // watched, and nothing came
        } else {
            port.drained_at_ms = -1;
            port.dcd_at_ms = -1;
        }
    }
}

int linux_fossil_wait_ms() {
    // Most serial drivers hang the terminal up when DCD drops, which wakes
    // the wait; a second at most covers those that only change the line.
    for (const fossil_port& port : ports)
        if (port.open && port.kind == fossil_line_kind::serial && port.modem_lines)
            return serial_carrier_look_ms;
    return -1;
}

bool linux_fossil_uses_fd(int fd) {
    fossil_identity file = fossil_line_identity(fd);
    for (const fossil_port& port : ports) {
        if (fossil_line_same_identity(port.in.identity, file)) return true;
        if (fossil_line_same_identity(port.out.identity, file)) return true;
    }
    return false;
}
