#pragma once
// The threads a report is made on. A lesson's report is made once, at its end (or by
// the start-up recovery, or by lumadesk-report), while the console has little else to
// do: its journal's lines are parsed and its chat is formatted on all cores, so the
// stop does not wait a second per hundred thousand events.

class QThreadPool;

QThreadPool& ReportPool();
