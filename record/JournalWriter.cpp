/*
 * Queues journal lines, files and tasks from callers and carries them out in order on one thread.
 * Push is the single way into the queue and applies its limits; ThreadProc takes items out, has
 * Write perform them outside the lock and decides when to sync. Open must succeed before anything
 * queued is written, and Close lets the thread empty the queue before it syncs and closes the
 * file.
 */
#include "record/JournalWriter.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "base/Log.h"
#include "record/RecordDir.h"
#include "record/RecordFiles.h"

namespace {

// Push adds this amount and ThreadProc subtracts it again, so an item's line and file must not
// change while it waits, or the total would drift.
qint64 ItemBytes(const QByteArray& line, const QByteArray& file)
{
    return line.size() + file.size();
}

} // namespace

CJournalWriter::~CJournalWriter()
{
    Close();
}

bool CJournalWriter::Open(std::shared_ptr<const CRecordDir> folder, const QString& szName)
{
    // An open writer refuses a second Open. After Close the descriptor is -1 again, so the object
    // can be opened anew.
    if (m_fd >= 0 || !folder || !folder->IsOpen())
        return false;
    m_fd = folder->CreateFile(szName, O_WRONLY | O_APPEND);
    if (m_fd < 0) {
        LOGE("CJournalWriter::Open", "Cannot create journal %s: errno %d",
             QFile::encodeName(folder->FilePath(szName)).constData(), errno);
        return false;
    }
    // The folder and the stop flag must be set before the thread starts, because it uses the
    // folder without taking the lock.
    m_pFolder = std::move(folder);
    m_bStop = false;
    m_thread = std::thread([this] { ThreadProc(); });
    return true;
}

bool CJournalWriter::IsOpen() const
{
    return m_fd >= 0;
}

int CJournalWriter::Failures() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nFailures;
}

int CJournalWriter::Dropped() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nDropped;
}

bool CJournalWriter::Push(Item item)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const qint64 iBytes = ItemBytes(item.line, item.fileData);
        // Tasks pass even when the queue is full, though they count towards its length. The
        // 20000th line is accepted and the next one refused; a single item above the byte limit is
        // refused even by an empty queue.
        if (!item.task && (m_queue.size() >= kMaxQueuedLines || m_iQueuedBytes + iBytes > kMaxQueuedBytes)) {
            ++m_nDropped;
            ++m_nDroppedUnwritten;
            const auto now = std::chrono::steady_clock::now();
            if (m_nDropped == 1 || now - m_lastDropLog >= std::chrono::seconds(10)) {
                m_lastDropLog = now;
                LOGW("CJournalWriter::Append",
                     "The journal's queue is full (%zu lines waiting): %d events dropped so far",
                     m_queue.size(), m_nDropped);
            }
            return false;
        }
        m_iQueuedBytes += iBytes;
        m_queue.push_back(std::move(item));
    }
    // Notified after the lock is released, so the woken thread does not run straight into it.
    m_wake.notify_one();
    return true;
}

bool CJournalWriter::Append(QByteArray line)
{
    Item item;
    item.line = std::move(line);
    return Push(std::move(item));
}

bool CJournalWriter::AppendWithFile(const QString& szName, QByteArray data, QByteArray line, FileFollowUp then)
{
    Item item;
    item.line = std::move(line);
    item.szFile = szName;
    item.fileData = std::move(data);
    item.then = std::move(then);
    return Push(std::move(item));
}

void CJournalWriter::Post(std::function<void()> task)
{
    Item item;
    item.task = std::move(task);
    Push(std::move(item));
}

void CJournalWriter::Close()
{
    // Makes a second Close, such as the destructor's after an explicit one, do nothing. It must
    // not be called from a task or follow-up, since the writer thread cannot join itself.
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bStop = true;
    }
    m_wake.notify_one();
    m_thread.join();
    // The last sync comes after the join, when no more lines can be written.
    FileOps().sync(m_fd);
    close(m_fd);
    m_fd = -1;
}

void CJournalWriter::ThreadProc()
{
    using namespace std::chrono;
    // The file was synced empty when it was made.
    auto lastSync = steady_clock::now();
    // True while lines have been written since the last sync; only then does the wait below have a
    // deadline.
    bool bDirty = false;
    for (;;) {
        Item item;
        int nDropped = 0;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // The deadline counts from the last sync, not the last line: a steady trickle
            // of lines must not put the sync off.
            const auto ready = [this] { return m_bStop || !m_queue.empty(); };
            if (bDirty)
                m_wake.wait_until(lock, lastSync + seconds(1), ready);
            else
                m_wake.wait(lock, ready);
            // The queue is looked at before the stop flag, so what was queued before Close is
            // still written. After a timeout neither applies, and the empty item falls through to
            // the sync.
            if (!m_queue.empty()) {
                item = std::move(m_queue.front());
                m_queue.pop_front();
                m_iQueuedBytes -= ItemBytes(item.line, item.fileData);
            } else if (m_bStop) {
                return;
            }
            // Taken and reset in one step under the lock, so each refused line is reported once,
            // after the item that was just removed.
            nDropped = std::exchange(m_nDroppedUnwritten, 0);
        }
        if (!item.line.isEmpty() || item.task) {
            bDirty = bDirty || !item.line.isEmpty(); // before Write, which moves the line out
            Write(item);
        }
        if (nDropped > 0) {
            // Local time alone would be printed without an offset; the conversion puts one such as
            // +08:00 into the text.
            const QDateTime now = QDateTime::currentDateTime();
            WriteLine(QJsonDocument(
                          QJsonObject{{QStringLiteral("ev"), QStringLiteral("dropped")},
                                      {QStringLiteral("count"), nDropped},
                                      {QStringLiteral("t"),
                                       now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs)}})
                          .toJson(QJsonDocument::Compact));
            bDirty = true;
        }
        // With the last sync at 10.0 s and a line at 10.2 s, the wait ends at 11.0 s and the file
        // is synced. A line at 15.0 s after a quiet spell finds the deadline already past and is
        // synced at once.
        if (bDirty && steady_clock::now() >= lastSync + seconds(1)) {
            FileOps().sync(m_fd);
            lastSync = steady_clock::now();
            bDirty = false;
        }
    }
}

void CJournalWriter::NoteFailure()
{
    // Saved first, because locking or logging may change errno.
    const int error = errno;
    std::lock_guard<std::mutex> lock(m_lock);
    // Each failure is counted but only the first is logged, so a full disk does not flood the log.
    if (m_nFailures++ == 0)
        LOGE("CJournalWriter::Write", "A journal line or picture could not be written: errno %d", error);
}

void CJournalWriter::WriteLine(QByteArray line)
{
    line.append('\n');
    if (!WriteAllTo(m_fd, line.constData(), static_cast<size_t>(line.size())))
        NoteFailure();
}

void CJournalWriter::Write(Item& item)
{
    if (item.task) {
        item.task();
        return;
    }
    // If the file cannot be written, its line still goes into the journal, but the follow-up is
    // cancelled: it would work from a file that is not there.
    if (!item.szFile.isEmpty() && !m_pFolder->WriteWhole(item.szFile, item.fileData)) {
        NoteFailure();
        item.then = nullptr;
    }
    WriteLine(std::move(item.line));
    if (item.then)
        item.then(*m_pFolder, item.fileData);
}
