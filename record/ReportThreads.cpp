#include "record/ReportThreads.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

void ForEachOnAllCores(size_t n, const std::function<void(size_t)>& job)
{
    const size_t nThreads = std::min<size_t>(n, static_cast<size_t>(std::max(1, QThread::idealThreadCount())));
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < n; i = next++)
            job(i);
    };
    std::vector<std::thread> helpers;
    helpers.reserve(nThreads > 0 ? nThreads - 1 : 0);
    for (size_t k = 1; k < nThreads; ++k)
        helpers.emplace_back(work);
    work(); // the caller's thread takes its share
    for (std::thread& t : helpers)
        t.join();
}
