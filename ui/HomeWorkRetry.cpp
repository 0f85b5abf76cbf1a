/*
 * Keeps a table of failed homework requests, keyed by message code and record, and repeats each
 * through the resend callback once its backoff delay has passed. Failed arms an entry and starts
 * the poll timer; Poll marks due entries as not waiting and sends them, but leaves them in the
 * table so that another failure goes on with the same backoff. Forget drops an entry together with
 * its backoff.
 */
#include "ui/HomeWorkRetry.h"

#include <QTimer>

#include <algorithm>
#include <vector>

CHomeWorkRetry::CHomeWorkRetry(QObject* pParent, const Clock& clock, Resend resend)
    : QObject(pParent), m_clock(clock), m_resend(std::move(resend))
{
    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(kPollMs);
    connect(m_pTimer, &QTimer::timeout, this, &CHomeWorkRetry::Poll);
}

int64_t CHomeWorkRetry::Failed(int nCode, HomeWorkItem* pRecord)
{
    // The first failure creates the entry with a fresh backoff; a later one finds it and takes the
    // next step.
    Repeat& repeat = m_repeats[{nCode, pRecord}];
    repeat.pRecord = pRecord;
    const int64_t nDelayMs = repeat.backoff.Next().iDelayMs;
    repeat.nDueMs = m_clock.NowMs() + nDelayMs;
    m_pTimer->start();
    return nDelayMs;
}

void CHomeWorkRetry::Forget(int nCode, HomeWorkItem* pRecord)
{
    m_repeats.erase({nCode, pRecord});
}

void CHomeWorkRetry::Clear()
{
    m_repeats.clear();
    m_pTimer->stop();
}

bool CHomeWorkRetry::Pending(int nCode, const HomeWorkItem* pRecord) const
{
    const auto it = m_repeats.find({nCode, pRecord});
    return it != m_repeats.end() && it->second.nDueMs >= 0;
}

void CHomeWorkRetry::Poll()
{
    const int64_t nNow = m_clock.NowMs();
    std::vector<Key> due;
    bool bWaiting = false;
    for (auto& [key, repeat] : m_repeats) {
        if (repeat.nDueMs >= 0 && repeat.nDueMs <= nNow) {
            repeat.nDueMs = -1; // sent again; its answer decides what follows
            // Only collected here: the callback may change m_repeats through Failed or Forget,
            // which must not happen during this loop.
            due.push_back(key);
        } else if (repeat.nDueMs >= 0) {
            bWaiting = true;
        }
    }
    // Stopped before the sending below, so that a Failed called from the callback can start the
    // timer again.
    if (!bWaiting)
        m_pTimer->stop();
    // In the order the page shows them: the list, a question's details, its statistics.
    const auto rank = [](int nCode) { return nCode == 20002 ? 0 : nCode == 20004 ? 1 : 2; };
    std::stable_sort(due.begin(), due.end(), [&](const Key& a, const Key& b) { return rank(a.first) < rank(b.first); });
    for (const Key& key : due)
        m_resend(key.first, m_repeats[key].pRecord);
}
