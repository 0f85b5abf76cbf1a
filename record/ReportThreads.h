#pragma once
// The threads a report is made on. A lesson's report is made once, at its end (or by
// the start-up recovery, or by lumadesk-report), while the console has little else to
// do: its journal's lines are parsed and its chat is formatted on every core the
// process may use, so the stop does not wait a second per hundred thousand events.

#include <cstddef>
#include <functional>

// Calls job(0) ... job(n - 1), each once, on up to one thread per core (the caller's
// among them), and returns when all have returned; whatever the jobs wrote is seen by
// the caller afterwards. The helper threads are started on first use and kept for the
// next call. While another report uses them, the caller does all the work itself.
void ForEachOnAllCores(size_t n, const std::function<void(size_t)>& job);
