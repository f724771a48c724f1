// TORMALI.CFG: where the drop files are, where archives are extracted,
// and whether tests are logged.
#pragma once

// Reads the three settings from TORMALI.CFG in the current directory, or
// tells the sysop and ends the run (errorlevel 1) when it cannot.
void read_config();
