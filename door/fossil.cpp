// The door's FOSSIL calls as register settings for the driver's one entry.
#include "door/fossil.h"

#include "host/fossil_driver.h"

namespace {

// The port as DX holds it: the signed byte widened with its sign, so that
// port -1 (COM0) reaches the driver as FFFFh.
uint16_t port_register(int8_t port) {
    return static_cast<uint16_t>(static_cast<int16_t>(port));
}

}  // namespace

// Takes the driver for the port; answers its signature when there.
uint16_t fossil_init(int8_t port) {
    return fossil_driver_call(fossil_fn_init, 0, 0, port_register(port));
}

// Sets rate, parity, stop bits and word length.
uint16_t fossil_set_baud(int8_t port, uint8_t parameters) {
    return fossil_driver_call(fossil_fn_set_baud, parameters, 0, port_register(port));
}

// One byte to the caller, waiting until the driver takes it.
uint16_t fossil_send_char(int8_t port, uint8_t byte) {
    return fossil_driver_call(fossil_fn_send_char, byte, 0, port_register(port));
}

// Carrier and receive-buffer status.
uint16_t fossil_status(int8_t port) {
    return fossil_driver_call(fossil_fn_status, 0, 0, port_register(port));
}

// The next byte the caller sent.
uint16_t fossil_receive_char(int8_t port) {
    return fossil_driver_call(fossil_fn_receive_char, 0, 0, port_register(port));
}

// Raises or lowers DTR.
uint16_t fossil_set_dtr(int8_t port, uint8_t state) {
    return fossil_driver_call(fossil_fn_set_dtr, state, 0, port_register(port));
}

// Gives the driver back.
uint16_t fossil_deinit(int8_t port) {
    return fossil_driver_call(fossil_fn_deinit, 0, 0, port_register(port));
}

// Asks about, or settles, the caller's character set.
uint16_t fossil_character_set(int8_t port, uint8_t request) {
    return fossil_driver_call(fossil_fn_character_set, request, 0, port_register(port));
}
