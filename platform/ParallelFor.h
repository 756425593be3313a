#pragma once

#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

// Calls each(i) for i from 0 to count - 1 on up to all cores, and on no more than
// `maxThreads` threads, handing out the indexes one at a time, and returns once every call
// has ended. A thread is started only for every `perThread` items, since starting one costs
// about what a few items do. Once a call returns false no further index is handed out (those
// already running finish).
template<class Each>
void TWBParallelFor(qsizetype count, qsizetype perThread, qsizetype maxThreads, Each each)
{
    std::atomic<qsizetype> next { 0 };
    std::atomic<bool> stopped { false };
    const auto work = [&] {
        for (qsizetype i = next++; i < count && !stopped; i = next++) {
            if (!each(i))
                stopped = true;
        }
    };
    const qsizetype wanted
        = std::min({ qsizetype(QThread::idealThreadCount()), maxThreads, count / perThread });
    std::vector<std::thread> threads;
    for (qsizetype t = 1; t < wanted; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread &thread : threads)
        thread.join();
}

template<class Each> void TWBParallelFor(qsizetype count, qsizetype perThread, Each each)
{
    TWBParallelFor(count, perThread, QThread::idealThreadCount(), std::move(each));
}
