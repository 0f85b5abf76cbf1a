#pragma once
// The journal's one writer thread. Callers on any thread queue whole lines (and the
// picture files that go with them); the thread writes each line with its newline in
// one write() on an append-only descriptor, so a line reaches the file whole and at
// once: a killed console loses only what is still queued. The file is synced at most
// one second after the last sync and when it is closed, so a power cut loses at most
// the last second. A picture is written whole and its folder synced before the line
// that names it.
//
// The queue is bounded (kMaxQueuedLines lines, kMaxQueuedBytes bytes): a peer that
// floods the console while the disk is slow cannot take its memory. A line that finds
// it full is refused and counted, one WARN line at most every ten seconds says so, and
// a "dropped" event with the count goes into the journal once there is room again.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CRecordDir;

class CJournalWriter
{
public:
    static constexpr size_t kMaxQueuedLines = 20000;
    static constexpr qint64 kMaxQueuedBytes = 64LL * 1024 * 1024;

    CJournalWriter() = default;
    ~CJournalWriter();
    CJournalWriter(const CJournalWriter&) = delete;
    CJournalWriter& operator=(const CJournalWriter&) = delete;

    // Creates szName in folder (0600, it must not exist yet) and starts the thread.
    // false when the file cannot be made; nothing is written then.
    bool Open(std::shared_ptr<const CRecordDir> folder, const QString& szName);
    // Queues one line (JSON text without its newline); false when the queue is full.
    bool Append(QByteArray line);
    // What is made from a file once its line is written (on the writer thread).
    using FileFollowUp = std::function<void(const CRecordDir& folder, const QByteArray& data)>;
    // Queues a file to be written into the folder as szName before the line that names it;
    // then, when set, runs after that line.
    bool AppendWithFile(const QString& szName, QByteArray data, QByteArray line, FileFollowUp then = {});
    // Runs task on the writer thread once everything queued before it is written. Tasks
    // are never refused.
    void Post(std::function<void()> task);
    // Writes what is queued, syncs, closes the file and ends the thread.
    void Close();
    bool IsOpen() const;
    // Lines that could not be written (disk full, I/O error).
    int Failures() const;
    // Lines refused because the queue was full, in all.
    int Dropped() const;

private:
    struct Item {
        QByteArray line;
        QString szFile;
        QByteArray fileData;
        FileFollowUp then;
        std::function<void()> task;
    };
    bool Push(Item item);
    void ThreadProc();
    void Write(Item& item);
    void WriteLine(QByteArray line);
    void NoteFailure();

    mutable std::mutex m_lock; // guards every field up to m_thread
    std::condition_variable m_wake;
    std::deque<Item> m_queue;
    qint64 m_iQueuedBytes = 0;
    bool m_bStop = false;
    int m_nFailures = 0;
    int m_nDropped = 0;          // in all
    int m_nDroppedUnwritten = 0; // not yet told in the journal
    std::chrono::steady_clock::time_point m_lastDropLog{};

    // The writer thread's once it runs; Open and Close around it.
    int m_fd = -1;
    std::shared_ptr<const CRecordDir> m_pFolder;
    std::thread m_thread;
};
