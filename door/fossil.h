// The seven calls the door makes to the FOSSIL serial driver. Each puts its
// function number in AH and the port in DX and answers the driver's AX.
#pragma once
#include <cstdint>

#include "host/fossil_driver.h"  // the signature and the status bits

// 04h: takes the driver for the port (BX 0); fossil_signature when present.
uint16_t fossil_init(int8_t port);
// 00h: rate, parity, stop bits and word length, as one parameter byte in AL.
uint16_t fossil_set_baud(int8_t port, uint8_t parameters);
// 01h: one byte to the caller; the driver waits until it can take it.
uint16_t fossil_send_char(int8_t port, uint8_t byte);
// 03h: line and buffer status (carrier, received byte waiting).
uint16_t fossil_status(int8_t port);
// 02h: the next received byte in AL; only after fossil_status saw one.
uint16_t fossil_receive_char(int8_t port);
// 06h: DTR raised (AL 1) or lowered (AL 0, which makes the modem hang up).
uint16_t fossil_set_dtr(int8_t port, uint8_t state);
// 05h: gives the driver back for the port.
uint16_t fossil_deinit(int8_t port);
// 41h, this driver's own: asks whether the caller's character set is open,
// or says the terminal showed itself a UTF-8 one (fossil_character_set_*).
uint16_t fossil_character_set(int8_t port, uint8_t request);
