// Starting the engine on a design and reading its ".par" results.
#pragma once

#include <string>

#include "state.h"
#include "window.h"

// The engine program: the environment variable MORVEL when set, else "morvel" next to the
// running vardex executable, else "morvel" looked up on PATH.
std::string enginePath();

// The engine's analysis modes: "seed" (the default) and "sequential" (ports inside feedback
// loops get values), passed to the engine in its environment variable MORVEL_ANALYSIS.
enum class AnalysisMode { Seed, Sequential };
const char* analysisModeName(AnalysisMode mode);
// The mode named by text ("seed", "sequential"); false for any other text.
bool parseAnalysisMode(const std::string& text, AnalysisMode& mode);
// The mode chosen in the window (AnalysisBox); the seed's analysis when it names none.
AnalysisMode analysisModeSetting(const Window& w);
// The mode named by vardex's own MORVEL_ANALYSIS, the seed's analysis when it names none: the
// window starts with it.
AnalysisMode analysisModeFromEnvironment();

// Starts the engine on designFile ("-n", "0", "-1") in the current working directory (argument
// vector, no shell, output not shown, MORVEL_ANALYSIS set to the window's analysis mode in its
// environment whatever vardex's own environment holds), after removing a stale circuitName +
// ".par" (and the stale ".json"). Waits for
// the process, letting the window repaint at least every 50 ms, then reads circuitName + ".par"
// into st.parResult. When the engine cannot be started or ends without a ".par" file, writes a
// line naming the engine and the design to Memo1, Memo2 and the status bar and returns false.
bool runEngineOnFile(VardexState& st, Window& w, const std::string& designFile);

// Runs the engine on the design the user opened (st.inputFileName).
bool runEngine(VardexState& st, Window& w);

// The global testability at full precision from circuitName + ".json" (its summary's GT, which
// ".par" holds with three decimals). False, with tst untouched, when the file is not there or
// holds no such number.
bool readJsonTestability(const std::string& circuitName, double& tst);

// Reads circuitName + ".par" into st.parResult; only a blank ends a field and a field the file
// lacks keeps its old value. Returns false when the file cannot be opened.
bool readParResults(VardexState& st);

// How long one engine run may take before it is stopped and reported as failed (seconds).
double engineTimeLimit();
void setEngineTimeLimit(double seconds);

// The longest decimal prefix of text (after leading whitespace) as a number, with '.' as the
// separator whatever the locale; 0 when there is none.
double textToNumber(const std::string& text);

// Whether the whole text (blanks around it allowed) is a decimal number: optional sign,
// digits with an optional '.' fraction, optional exponent; '.' as the separator whatever the
// locale. Sets value when it is.
bool parseNumber(const std::string& text, double& value);
