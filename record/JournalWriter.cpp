#include "record/JournalWriter.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

#include "base/Log.h"
#include "record/RecordFiles.h"

CJournalWriter::~CJournalWriter()
{
    Close();
}

bool CJournalWriter::Open(const QString& szPath)
{
    if (m_fd >= 0)
        return false;
    const QByteArray path = QFile::encodeName(szPath);
    m_fd = open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        LOGE("CJournalWriter::Open", "Cannot create journal %s: errno %d", path.constData(), errno);
        return false;
    }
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

void CJournalWriter::Push(Item item)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_queue.push_back(std::move(item));
    }
    m_wake.notify_one();
}

void CJournalWriter::Append(QByteArray line)
{
    Item item;
    item.line = std::move(line);
    Push(std::move(item));
}

void CJournalWriter::AppendWithFile(const QString& szFolder, const QString& szName, QByteArray data,
                                    QByteArray line)
{
    Item item;
    item.line = std::move(line);
    item.szFolder = szFolder;
    item.szFile = szName;
    item.fileData = std::move(data);
    Push(std::move(item));
}

void CJournalWriter::Post(std::function<void()> task)
{
    Item item;
    item.task = std::move(task);
    Push(std::move(item));
}

void CJournalWriter::Close()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bStop = true;
    }
    m_wake.notify_one();
    m_thread.join();
    fdatasync(m_fd);
    close(m_fd);
    m_fd = -1;
}

void CJournalWriter::ThreadProc()
{
    using namespace std::chrono;
    auto lastSync = steady_clock::now();
    bool bDirty = false;
    for (;;) {
        Item item;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // Wakes at least once a second while lines wait to be synced.
            m_wake.wait_for(lock, bDirty ? milliseconds(1000) : hours(1),
                            [this] { return m_bStop || !m_queue.empty(); });
            if (m_queue.empty()) {
                if (m_bStop)
                    return;
            } else {
                item = std::move(m_queue.front());
                m_queue.pop_front();
            }
        }
        if (!item.line.isEmpty() || item.task) {
            Write(item);
            bDirty = bDirty || !item.line.isEmpty();
        }
        if (bDirty && steady_clock::now() - lastSync >= seconds(1)) {
            fdatasync(m_fd);
            lastSync = steady_clock::now();
            bDirty = false;
        }
    }
}

void CJournalWriter::Write(Item& item)
{
    if (item.task) {
        item.task();
        return;
    }
    bool bOk = true;
    if (!item.szFile.isEmpty())
        bOk = WriteFileAtomically(QDir(item.szFolder).filePath(item.szFile), item.fileData);
    item.line.append('\n');
    bOk = WriteAllTo(m_fd, item.line.constData(), static_cast<size_t>(item.line.size())) && bOk;
    if (!bOk) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_nFailures++ == 0)
            LOGE("CJournalWriter::Write", "A journal line or picture could not be written: errno %d", errno);
    }
}
