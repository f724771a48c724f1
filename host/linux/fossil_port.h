// One port of the Linux serial driver: the caller's connection behind it,
// its buffers, and what was changed on the descriptors so that it can be
// given back. Nothing outside the fossil_*.cpp files includes this.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <cstdint>

#include "host/dos/cp437.h"
#include "host/linux/telnet_filter.h"

constexpr int fossil_transmit_capacity = 4096;
constexpr int fossil_receive_capacity = 4096;
constexpr int fossil_device_path_capacity = 256;

// What DOOR_COM<n> names.
enum class fossil_line_kind : uint8_t {
    stdio,       // descriptors 0 and 1
    descriptor,  // an inherited socket or terminal descriptor
    serial,      // a serial device opened by path
};

struct fossil_config {
    fossil_line_kind kind;
    int fd;                                    // descriptor, or a serial line handed over
    bool telnet;                               // raw telnet on the connection
    bool utf8;                                 // the caller's terminal is a UTF-8 one
    bool cp437;                                // it is a code page 437 one: never asked
    char device[fossil_device_path_capacity];  // serial: the device path, empty when fd
};

// Reads a DOOR_COM<n> value; null or empty means stdio. False when the
// value names nothing this driver knows.
bool fossil_config_parse(const char* text, fossil_config* config);

// ---- The caller's bytes and the door's (fossil_codec.cpp) ------------------

// Most bytes one door byte becomes on the connection: ESC[2J ESC[H.
constexpr int fossil_wire_capacity = 8;

// Where the door's output stands in an AVATAR code, whose bytes after ^V
// are numbers to pass as they are, not glyphs.
enum class avatar_code : uint8_t { none, command, attribute };

// How one connection's bytes become the door's and back: telnet, a UTF-8
// terminal, and the Enter key as CR LF.
struct fossil_codec {
    bool telnet;
    bool utf8;
    telnet_session telnet_in;
    utf8_reader utf8_in;
    bool after_cr;  // the door's last byte in was a CR
    avatar_code avatar;
};

// One byte off the connection: data for the door and a telnet answer for
// the caller's end, either or both.
telnet_step fossil_codec_input(fossil_codec* codec, uint8_t wire);
// One door byte as it goes on the connection; answers how many bytes.
int fossil_codec_output(fossil_codec* codec, uint8_t door_byte,
                        uint8_t wire[fossil_wire_capacity]);

// Which file a descriptor is, so a duplicate of it can be recognised.
struct fossil_identity {
    bool known;
    dev_t device;
    ino_t inode;
    dev_t special;  // the device of a terminal node
};

// One descriptor as the driver found it.
struct fossil_descriptor {
    int fd;              // -1 when none
    bool socket;         // sent and received with MSG_NOSIGNAL
    bool changed_flags;  // O_NONBLOCK was set and saved_flags is to go back
    int saved_flags;
    bool changed_modes;  // the terminal was put in raw mode
    termios saved_modes;
    fossil_identity identity;
};

// How long what the driver last learned of a line holds without a call:
// bytes can come only after a read or a wait found it empty, and a wait
// tells of them, so the status calls between two waits read nothing. Code
// that waits on something else (a child) sees the line again a tick later.
constexpr long fossil_line_known_ms = 55;

struct fossil_port {
    bool open;
    int number;  // the port: 0 is COM1, -1 is COM0
    fossil_line_kind kind;
    bool carrier_lost;          // the connection ended (EOF, reset, EIO, hang-up)
    bool hung_up;               // dropped by the door; nothing left to give back
    fossil_descriptor in, out;  // the same descriptor twice for a socket

    // Serial line only.
    bool modem_lines;       // TIOCMGET answers, so DCD is real
    bool hung_up_by_speed;  // DTR went down with speed 0 and must stay so
    bool handed_over;       // the BBS's descriptor: given back, never closed
    bool dcd;               // DCD as last read
    long dcd_at_ms;         // when, on the monotonic clock; -1: read it

    long drained_at_ms;  // when the line was last found empty; -1: it may hold bytes

    bool character_set_open;  // neither the configuration nor the terminal said it yet

    fossil_codec codec;
    uint8_t transmit[fossil_transmit_capacity];
    int transmit_start, transmit_end;
    uint8_t receive[fossil_receive_capacity];  // decoded bytes for the door
    int receive_start, receive_end;
};

// Releases every open port and forgets every connection the driver has had,
// as at load (for tests, so one test's terminal is no caller's in the next).
void fossil_driver_forget();

// ---- The buffered line over descriptors (fossil_line.cpp) -----------------

// Takes a descriptor for the port: remembers what it is, sets O_NONBLOCK and
// puts a terminal in raw mode, saving both. raw_like is the descriptor
// already taken in the same call whose terminal is set up once for both.
bool fossil_line_take(fossil_descriptor* d, int fd, const fossil_descriptor* raw_like);
// Puts back the flags and terminal modes fossil_line_take changed.
void fossil_line_give_back(fossil_descriptor* d);
// Writes out the transmit buffer, waiting while the connection takes bytes.
void fossil_line_flush(fossil_port* port);
// Reads what has arrived, without waiting, into the receive buffer.
void fossil_line_fill(fossil_port* port);
// Appends one door byte to the transmit buffer, making room when it is full.
void fossil_line_send(fossil_port* port, uint8_t c);
// Appends bytes that are already in their wire form (telnet commands).
void fossil_line_send_wire(fossil_port* port, const uint8_t* bytes, int length);
// Takes the next received byte; the buffer must hold one.
uint8_t fossil_line_receive(fossil_port* port);
// Bytes decoded and waiting for the door.
inline int fossil_line_waiting(const fossil_port* port) {
    return port->receive_end - port->receive_start;
}
// Which file fd is; not known when fstat fails.
fossil_identity fossil_line_identity(int fd);
// True when both name the same file (a terminal by its device).
bool fossil_line_same_identity(const fossil_identity& a, const fossil_identity& b);
// True when fd is open for the directions asked and, for a socket,
// connected to a peer.
bool fossil_line_usable(int fd, bool reads, bool writes);
// True when fd can carry a call both ways: open for both, and a connected
// socket or a terminal (a pipe, a file or a directory cannot).
bool fossil_line_connection(int fd);

// ---- Back ends -------------------------------------------------------------

// Standard input and output (fossil_stdio.cpp).
bool fossil_stdio_open(fossil_port* port);
// Makes the stdio back end use other descriptors than 0 and 1 (for tests).
void fossil_stdio_use(int in_fd, int out_fd);
void fossil_stdio_hang_up(fossil_port* port);

// An inherited descriptor (fossil_fd.cpp).
bool fossil_fd_open(fossil_port* port, int fd);
void fossil_fd_hang_up(fossil_port* port);

// A serial device (fossil_serial.cpp), by path or as a descriptor the BBS
// handed over.
bool fossil_serial_open(fossil_port* port, const char* path);
bool fossil_serial_adopt(fossil_port* port, int fd);
// Sets the speed from the driver's line parameters (bits 7-5 the rate code).
void fossil_serial_set_rate(fossil_port* port, uint8_t line_parameters);
// True while DCD is up (or cannot be read on this device).
bool fossil_serial_carrier(fossil_port* port);
void fossil_serial_hang_up(fossil_port* port);
void fossil_serial_release(fossil_port* port);
