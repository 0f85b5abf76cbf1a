#pragma once
// An opt-in probe of the GUI thread, for the benchmarks: with LUMADESK_GUI_PROBE=FILE the
// console appends to FILE, one line each, how late a 10 ms timer fired at every tick and
// the moments its pages mark. Unset, the probe does nothing and costs one test per mark.
//
//   T <unix time, ms> <lateness, us>      the timer's tick, lateness against 10 ms after the last
//   M <unix time, ms> <what> <value>      a mark: "list" 500, a student list's rows are all in;
//                                         "named" 500, all its students are named

// GUI thread, once the application object exists; again: nothing.
void StartGuiProbe();
// Writes out what is buffered and ends the ticks (the exit path).
void StopGuiProbe();
// GUI thread.
void GuiProbeMark(const char* szWhat, long long nValue);
