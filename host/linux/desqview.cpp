// No DESQview on this host: the presence test answers "absent".
#include "host/desqview.h"

uint8_t desqview_presence_test() { return 0xFF; }
uint16_t desqview_shadow_buffer(uint16_t screen_segment) { return screen_segment; }
