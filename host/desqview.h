// The DESQview multitasker's two services.
#pragma once
#include <cstdint>

// INT 21h AH=2Bh AL=01h CX=4445h DX=5351h: answers AL, FFh when absent.
uint8_t desqview_presence_test();

// INT 10h AH=FEh with ES the program's screen segment: answers the segment
// DESQview wants written to.
uint16_t desqview_shadow_buffer(uint16_t screen_segment);
