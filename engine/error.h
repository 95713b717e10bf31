// Error reporting of the engine: every message is counted in nerrors.
#pragma once

extern int nerrors;

// Increments nerrors and writes "ERROR(n): " and the formatted message to standard error.
// Adds no line feed of its own; never throws or exits.
void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
