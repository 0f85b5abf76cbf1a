#pragma once
// The lesson record's view of the posted window messages: the course server's events
// and the links' states, read (never taken over) before the main window handles them.
// And the record's end at the stop, off the GUI thread.

#include <QDeadlineTimer>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/WindowMessage.h"

class QTimer;

void RecordWindowMessage(unsigned message, WPARAM wParam, LPARAM lParam);

// Ends the lesson record on a thread of its own (the end event, the journal closed, the
// report rendered, which grows with the lesson), so that the window's loop goes on
// meanwhile. The stop waits for it at most a bound: a report that takes longer is left
// to its thread, and the next start renders it again from the journal.
class CLessonRecordEnd final : public QObject
{
public:
    static constexpr int kDefaultWaitMs = 10000;

    explicit CLessonRecordEnd(QObject* pParent = nullptr);
    ~CLessonRecordEnd() override;
    CLessonRecordEnd(const CLessonRecordEnd&) = delete;
    CLessonRecordEnd& operator=(const CLessonRecordEnd&) = delete;

    // Starts the end when a lesson record runs; done runs on this object's thread once
    // the report is written (true), or when iWaitMs have passed without it (false).
    // false, and done is never called, when no lesson record runs.
    bool Start(int iWaitMs, std::function<void(bool bFinished)> done);
    // Started and done not yet called.
    bool Waiting() const { return static_cast<bool>(m_done); }

private:
    void Check();

    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_pFinished; // set by the thread as it ends
    std::function<void(bool)> m_done;
    QDeadlineTimer m_deadline;
    QTimer* m_pCheck = nullptr; // child of this object
};
