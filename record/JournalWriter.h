#pragma once
// The journal's one writer thread. Callers on any thread queue whole lines (and the
// picture files that go with them); the thread writes each line with its newline in
// one write() on an append-only descriptor, so a line reaches the file whole and at
// once: a killed console loses only what is still queued. The file is synced to the
// disk at most once a second and when it is closed, so a power cut loses at most
// about the last second.

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CJournalWriter
{
public:
    CJournalWriter() = default;
    ~CJournalWriter();
    CJournalWriter(const CJournalWriter&) = delete;
    CJournalWriter& operator=(const CJournalWriter&) = delete;

    // Creates szPath (mode 0600, it must not exist yet) and starts the thread. false
    // when the file cannot be made; nothing is written then.
    bool Open(const QString& szPath);
    // Queues one line (JSON text without its newline).
    void Append(QByteArray line);
    // Queues a file to be written into szFolder as szName before the line that names it.
    void AppendWithFile(const QString& szFolder, const QString& szName, QByteArray data, QByteArray line);
    // Runs task on the writer thread once everything queued before it is written.
    void Post(std::function<void()> task);
    // Writes what is queued, syncs, closes the file and ends the thread.
    void Close();
    bool IsOpen() const;
    // Lines that could not be written (disk full, I/O error).
    int Failures() const;

private:
    struct Item {
        QByteArray line;
        QString szFolder;
        QString szFile;
        QByteArray fileData;
        std::function<void()> task;
    };
    void Push(Item item);
    void ThreadProc();
    void Write(Item& item);

    mutable std::mutex m_lock; // guards m_queue, m_bStop, m_nFailures
    std::condition_variable m_wake;
    std::deque<Item> m_queue;
    bool m_bStop = false;
    int m_nFailures = 0;

    int m_fd = -1; // the writer thread's once it runs; Open and Close around it
    std::thread m_thread;
};
