// The serial driver as the door reaches it: one software-interrupt call.
#pragma once
#include <cstdint>

// Calls the FOSSIL driver (INT 14h) with AH, AL, BX and DX; answers AX.
// What a port is (socket, terminal, serial line) is the driver's business.
uint16_t fossil_driver_call(uint8_t ah, uint8_t al, uint16_t bx, uint16_t dx);
