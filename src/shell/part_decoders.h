// The worker threads that decode the parts of pages' byte arrays.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tovix::shell {

// A fixed number of worker threads, started as work first comes, that run jobs in the order they
// are posted. However many parts pages send, decoding them holds no more threads than this.
// Thread-safe.
class PartDecoders {
public:
    explicit PartDecoders(std::size_t workers);
    // Lets the workers finish the jobs posted and joins them.
    ~PartDecoders();
    PartDecoders(const PartDecoders&) = delete;
    PartDecoders& operator=(const PartDecoders&) = delete;

    // Queues the job; false when no worker runs and none can be started (the job is dropped).
    bool post(std::function<void()> job);

    // The process's decoders, two workers; made on first use and never destroyed, so that jobs
    // still queued at exit need nothing that exit tears down.
    static PartDecoders& shared();

private:
    void work();

    const std::size_t m_workers;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

}  // namespace tovix::shell
