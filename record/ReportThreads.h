#pragma once
// The threads a report is made on. A lesson's report is made once, at its end (or by
// the start-up recovery, or by lumadesk-report), while the console has little else to
// do: its journal's lines are parsed and its chat is formatted on every core the
// process may use, so the stop does not wait a second per hundred thousand events.

#include <cstddef>
#include <functional>

// Calls job(0) ... job(n - 1), each once, on up to one thread per core, and returns when
// all have returned. Plain threads, started and joined here: whatever a job wrote is
// seen by the caller afterwards (and by the thread checker as such).
void ForEachOnAllCores(size_t n, const std::function<void(size_t)>& job);
