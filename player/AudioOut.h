#pragma once
// Sound out through Qt Multimedia: a QAudioSink on the default output device, living on
// a thread of its own with its own event loop (the sink's timers and notifications need
// one, and the decode thread has none). The decode thread writes PCM into a short ring
// that the sink thread drains.

#include <QAudioFormat>
#include <QByteArray>
#include <QThread>

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>

class CAudioSinkWorker;

class CAudioOut
{
public:
    // pPlayed counts the bytes handed to the sink (updated on the sink thread).
    explicit CAudioOut(std::atomic<int64_t>* pPlayed);
    ~CAudioOut();
    CAudioOut(const CAudioOut&) = delete;
    CAudioOut& operator=(const CAudioOut&) = delete;

    // Opens the default output the first time; after that says how it went. False when
    // there is no device (one WARN line, then silence).
    bool Open();
    // The format Write() takes; valid once Open() returned true.
    QAudioFormat Format() const { return m_format; }
    // PCM in Format(). When more than half a second is waiting, the oldest is dropped so
    // that sound never lags the picture by more.
    void Write(const uint8_t* pData, int iLen);

private:
    friend class CAudioSinkWorker;
    // Called on the sink thread: takes up to iMax bytes for the sink.
    QByteArray Take(qint64 iMax);

    enum class State { kClosed, kOpen, kFailed };
    State m_state = State::kClosed; // decode thread only
    QAudioFormat m_format;
    QThread m_thread;
    CAudioSinkWorker* m_pWorker = nullptr; // lives on m_thread

    // The sink thread opens the sink as it starts and reports here. A mutex of our own
    // rather than a blocking queued call: every hand-over between the two threads is
    // then one that the thread checker sees (Qt's own locks are outside its view).
    std::mutex m_openLock; // guards the three fields below (with m_openCond)
    std::condition_variable m_openCond;
    bool m_bOpenDone = false;
    QString m_szOpenError; // empty: open
    QAudioFormat m_openFormat;

    std::mutex m_ringLock; // guards m_ring, m_nRingMax and m_nFrameBytes
    QByteArray m_ring;
    qint64 m_nRingMax = 0;
    int m_nFrameBytes = 1;
    std::atomic<int64_t>* m_pPlayed;
};
