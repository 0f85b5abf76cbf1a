#pragma once
// Hands work from any thread to the thread an object lives on (the GUI thread for a
// page), in the order it was handed over. The work itself passes through a queue of our
// own under a mutex, and only a bare wake-up event goes through Qt's event queue: the
// thread checker cannot see Qt's internal locks, but it sees this mutex, so what the
// work captures is visibly handed over instead of merely in practice.

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

class CHandOver final : public QObject
{
public:
    // Runs the work on the thread that creates this object.
    CHandOver() = default;
    CHandOver(const CHandOver&) = delete;
    CHandOver& operator=(const CHandOver&) = delete;

    // Thread-safe. Work still queued when this object is destroyed is dropped unrun.
    void Post(std::function<void()> work);

protected:
    void customEvent(QEvent* pEvent) override;

private:
    std::mutex m_mutex; // guards m_pending
    std::deque<std::function<void()>> m_pending;
};
