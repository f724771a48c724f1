// A sweep's progress on a terminal: one line on standard error, redrawn in
// place (files done of the total, the rate, the file in hand), erased
// before anything else is written there. Nothing of it reaches a standard
// error that is no terminal.
#pragma once
#include <cstddef>
#include <string>

// True when standard error is a terminal, so the progress is drawn.
bool sweep_progress_wanted();

// The line as drawn: "[DONE/TOTAL] RATE files/s NAME", the name shown
// harmless and the whole cut to width columns less one.
std::string sweep_progress_line(size_t done, size_t total, double rate, const std::string& current,
                                int width);

// Draws the line in place of the last one.
void sweep_progress_draw(size_t done, size_t total, double rate, const std::string& current);

// Erases the line, if one is drawn.
void sweep_progress_clear();
