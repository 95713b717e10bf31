// Test-point insertion: two-input multiplexers placed at uncontrollable functional-unit ports.
#pragma once

#include <string>

#include "state.h"
#include "window.h"

// Resets st.dftMuxCount and st.muxPorts, then gives each port of st.uncontrFuPorts, in order, a
// multiplexer with the chance in percent of "dft-mux prob." (Edit10, a whole number).
void placeDftMuxes(VardexState& st, Window& w);

// Inserts multiplexer number ++st.dftMuxCount at port (item name "." port name), its data ports
// as wide as the text of "dft-mux width" (Edit11) as typed.
void insertDftMux(VardexState& st, Window& w, const std::string& port);

// Whether the whole text (blanks around it allowed) is a whole decimal number that fits a long;
// sets value when it is.
bool parseWholeNumber(const std::string& text, long& value);
