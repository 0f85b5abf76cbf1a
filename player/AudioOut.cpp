#include "player/AudioOut.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QTimer>

#include "base/Log.h"
#include "player/AudioOutGain.h"

namespace {
constexpr char kTag[] = "CAudioOut::Open";
constexpr int kDrainMs = 10;
} // namespace

// Owns the sink; every member is touched on the sink thread only.
class CAudioSinkWorker : public QObject
{
public:
    explicit CAudioSinkWorker(CAudioOut* pOwner) : m_pOwner(pOwner) {}

    // Empty text: open. Otherwise why not.
    QString Open(QAudioFormat* pFormat)
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return QStringLiteral("no output device");
        QAudioFormat format;
        format.setSampleRate(48000);
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format))
            format = device.preferredFormat();
        m_pSink = new QAudioSink(device, format, this);
        m_pIo = m_pSink->start();
        if (!m_pIo || m_pSink->error() != QAudio::NoError) {
            const QString why = QStringLiteral("open error %1").arg(int(m_pSink->error()));
            Close();
            return why;
        }
        QObject::connect(m_pSink, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
            if (state == QAudio::StoppedState && m_pSink->error() != QAudio::NoError && !m_bWarned) {
                m_bWarned = true;
                LOGW("CAudioOut::Drain", "Audio output stopped, error %d", int(m_pSink->error()));
            }
        });
        m_format = format;
        m_fGain = AudioGainOf(GetAudioVolume()); // the first sound starts at the volume set
        m_pTimer = new QTimer(this);
        QObject::connect(m_pTimer, &QTimer::timeout, this, [this] { Drain(); });
        m_pTimer->start(kDrainMs);
        *pFormat = format;
        return QString();
    }

    void Close()
    {
        delete m_pTimer;
        m_pTimer = nullptr;
        if (m_pSink) {
            m_pSink->stop();
            delete m_pSink;
            m_pSink = nullptr;
        }
        m_pIo = nullptr;
    }

private:
    void Drain()
    {
        if (!m_pSink || !m_pIo)
            return;
        const qint64 nFree = m_pSink->bytesFree();
        if (nFree <= 0)
            return;
        QByteArray chunk = m_pOwner->Take(nFree);
        if (chunk.isEmpty())
            return;
        // Here, next to the sink, a change of volume is heard within its buffer's time.
        ApplyAudioGain(reinterpret_cast<uint8_t*>(chunk.data()), chunk.size(), m_format, &m_fGain,
                       AudioGainOf(GetAudioVolume()));
        const qint64 n = m_pIo->write(chunk);
        if (n > 0)
            *m_pOwner->m_pPlayed += n;
    }

    CAudioOut* m_pOwner;
    QAudioSink* m_pSink = nullptr;
    QIODevice* m_pIo = nullptr;
    QTimer* m_pTimer = nullptr;
    QAudioFormat m_format;
    float m_fGain = 1; // where the last chunk's ramp ended
    bool m_bWarned = false;
};

CAudioOut::CAudioOut(std::atomic<int64_t>* pPlayed) : m_pPlayed(pPlayed) {}

CAudioOut::~CAudioOut()
{
    if (m_pWorker) {
        // The sink is closed on its thread as the thread finishes (see Open); once the
        // thread is joined nothing else can reach the worker.
        m_thread.quit();
        m_thread.wait();
        delete m_pWorker;
    }
}

bool CAudioOut::Open()
{
    if (m_state != State::kClosed)
        return m_state == State::kOpen;
    m_state = State::kFailed;
    if (!QCoreApplication::instance()) {
        LOGW(kTag, "No audio output (no application object), playing video only");
        return false;
    }
    // Everything the sink thread uses is made before it starts: the worker, and the two
    // handlers that run on that thread at its start and at its end.
    m_pWorker = new CAudioSinkWorker(this);
    m_pWorker->moveToThread(&m_thread);
    CAudioSinkWorker* pWorker = m_pWorker;
    QObject::connect(
        &m_thread, &QThread::started, pWorker,
        [this, pWorker] {
            QAudioFormat format;
            const QString why = pWorker->Open(&format);
            std::lock_guard<std::mutex> guard(m_openLock);
            m_szOpenError = why;
            m_openFormat = format;
            m_bOpenDone = true;
            m_openCond.notify_all();
        },
        Qt::DirectConnection);
    QObject::connect(&m_thread, &QThread::finished, pWorker, [pWorker] { pWorker->Close(); }, Qt::DirectConnection);
    m_thread.setObjectName(QStringLiteral("audio-out"));
    m_thread.start();

    QString why;
    QAudioFormat format;
    {
        std::unique_lock<std::mutex> lock(m_openLock);
        m_openCond.wait(lock, [this] { return m_bOpenDone; });
        why = m_szOpenError;
        format = m_openFormat;
    }
    if (!why.isEmpty()) {
        LOGW(kTag, "No audio output (%s), playing video only", why.toUtf8().constData());
        return false;
    }
    m_format = format;
    {
        std::lock_guard<std::mutex> guard(m_ringLock);
        m_nRingMax = format.bytesForDuration(500000);
        m_nFrameBytes = std::max(1, format.bytesPerFrame());
    }
    m_state = State::kOpen;
    return true;
}

void CAudioOut::Write(const uint8_t* pData, int iLen)
{
    if (m_state != State::kOpen || iLen <= 0)
        return;
    std::lock_guard<std::mutex> guard(m_ringLock);
    m_ring.append(reinterpret_cast<const char*>(pData), iLen);
    if (m_ring.size() > m_nRingMax) {
        // Drop whole frames of samples from the front.
        qint64 nDrop = m_ring.size() - m_nRingMax;
        nDrop += (m_nFrameBytes - nDrop % m_nFrameBytes) % m_nFrameBytes;
        m_ring.remove(0, nDrop);
    }
}

QByteArray CAudioOut::Take(qint64 iMax)
{
    std::lock_guard<std::mutex> guard(m_ringLock);
    qint64 n = std::min<qint64>(iMax, m_ring.size());
    n -= n % m_nFrameBytes;
    QByteArray out = m_ring.left(n);
    m_ring.remove(0, n);
    return out;
}
