#include "shell/part_decoders.h"

#include <system_error>

namespace tovix::shell {

PartDecoders::PartDecoders(std::size_t workers) : m_workers(workers == 0 ? 1 : workers) {}

PartDecoders::~PartDecoders() {
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads) thread.join();
}

PartDecoders& PartDecoders::shared() {
    static PartDecoders* decoders = new PartDecoders(2);
    return *decoders;
}

bool PartDecoders::post(std::function<void()> job) {
    std::unique_lock lock(m_lock);
    // The workers start with the first job, or later when the system refused a thread before.
    while (!m_stopping && m_threads.size() < m_workers) {
        try {
            m_threads.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break;
        }
    }
    if (m_threads.empty()) return false;
    m_jobs.push_back(std::move(job));
    lock.unlock();
    m_changed.notify_one();
    return true;
}

void PartDecoders::work() {
    std::unique_lock lock(m_lock);
    while (true) {
        m_changed.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty()) return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        try {
            job();
        } catch (...) {
            // A job answers for its own failures; one that throws ends alone.
        }
        job = nullptr;
        lock.lock();
    }
}

}  // namespace tovix::shell
