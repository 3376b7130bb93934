#pragma once

// Reads a large CSV file on several threads: one thread cuts it into parts of whole records
// (CsvSplitter), builder threads turn each part into a Result, and the caller takes the
// parts back in file order. Each part's memory is released by the thread that built it
// (after the caller is done with it), which keeps the allocator's memory local to a thread.

#include "core/io/csv.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrova::detail {

template <class Result>
class PartPipeline {
public:
    static constexpr qint64 MIN_FILE_BYTES = qint64(4) << 20;
    static constexpr qsizetype PART_BYTES = qsizetype(1) << 20;
    static constexpr std::size_t IN_FLIGHT = 12;  // parts read ahead of the caller

    struct Job {
        CsvPart part;
        Result result;  // of the records before a failure, if any
        std::exception_ptr failure;
        unsigned builder = 0;
        bool done = false;
        bool last = false;  // no part follows
    };
    // Builds one part (sets its result, and its failure if reading stops early).
    using Work = std::function<void(Job&)>;
    // Called once on each builder thread before its first part, for the thread's own state.
    using MakeWork = std::function<Work(unsigned builder)>;

    // Throws std::system_error when threads cannot be started.
    PartPipeline(CsvSplitter& splitter, MakeWork make_work, unsigned builders)
        : splitter_(splitter), make_work_(std::move(make_work)), retired_(builders) {
        try {
            for (unsigned i = 0; i < builders; ++i) threads_.emplace_back([this, i] { build(i); });
            threads_.emplace_back([this] { split(); });
        } catch (...) {
            stop();
            throw;
        }
    }
    ~PartPipeline() { stop(); }
    PartPipeline(const PartPipeline&) = delete;
    PartPipeline& operator=(const PartPipeline&) = delete;

    // The next part in file order once it is built. A part that is the rest of a file
    // without record boundaries (CsvPart::rest_of_file) comes unbuilt, for the caller to
    // stream; so does the end (`last` with an empty part) and a failure to split.
    std::shared_ptr<Job> next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !in_order_.empty() && in_order_.front()->done; });
        std::shared_ptr<Job> job = in_order_.front();
        in_order_.pop_front();
        lock.unlock();
        changed_.notify_all();
        return job;
    }

    // Hands a part the caller is done with back to the thread that built it.
    void retire(std::shared_ptr<Job> job) {
        {
            std::lock_guard lock(mutex_);
            if (!job->part.rest_of_file && !job->last) retired_[job->builder].push_back(std::move(job));
        }
        changed_.notify_all();
    }

private:
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

    void split() {
        for (;;) {
            auto job = std::make_shared<Job>();
            try {
                if (!splitter_.next(job->part)) job->last = true;
            } catch (...) {
                job->failure = std::current_exception();
                job->last = true;
            }
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stop_ || in_order_.size() < IN_FLIGHT; });
            if (stop_) return;
            if (job->last || job->part.rest_of_file || job->failure) job->done = true;
            if (job->part.rest_of_file) job->last = true;
            in_order_.push_back(job);
            if (!job->done) waiting_.push_back(job);
            lock.unlock();
            changed_.notify_all();
            if (job->last) return;
        }
    }

    void build(unsigned me) {
        Work work;
        std::exception_ptr no_work;
        try {
            work = make_work_(me);
        } catch (...) {
            no_work = std::current_exception();
        }
        for (;;) {
            std::shared_ptr<Job> job;
            std::vector<std::shared_ptr<Job>> retired;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || !waiting_.empty() || !retired_[me].empty(); });
                if (stop_) return;
                retired.swap(retired_[me]);
                if (!waiting_.empty()) {
                    job = std::move(waiting_.front());
                    waiting_.pop_front();
                }
            }
            retired.clear();  // released here, where they were made
            if (!job) continue;
            job->builder = me;
            if (no_work) {
                job->failure = no_work;
            } else {
                try {
                    work(*job);
                } catch (...) {
                    if (!job->failure) job->failure = std::current_exception();
                }
            }
            job->part.data = QByteArray();
            {
                std::lock_guard lock(mutex_);
                job->done = true;
            }
            changed_.notify_all();
        }
    }

    CsvSplitter& splitter_;
    MakeWork make_work_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Job>> in_order_;  // split, in file order
    std::deque<std::shared_ptr<Job>> waiting_;   // split, not yet taken by a builder
    std::vector<std::vector<std::shared_ptr<Job>>> retired_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// Threads that read parts and build them, besides the splitting and the caller's.
inline unsigned part_builder_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores >= 3 ? std::min(cores - 2, 6u) : 0;
}

}  // namespace kestrova::detail
