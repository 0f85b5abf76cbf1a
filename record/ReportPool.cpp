#include "record/ReportPool.h"

#include <QThreadPool>

QThreadPool& ReportPool()
{
    // Not the global pool: its threads are the application's to use, and a report
    // that waits on them would wait on whatever else runs there.
    static QThreadPool pool;
    return pool;
}
