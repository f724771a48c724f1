// Milliseconds on the monotonic clock, for every wait and time limit of a
// host: the wall clock may be set back while the door runs.
#pragma once

long monotonic_ms();
