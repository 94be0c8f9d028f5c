#include "common/runtime.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kestran {

namespace {

// Threads for tasks that may each wait long on another process: one is made when a task finds
// no idle thread, up to the bound, and kept for later tasks. An idle launcher holds none, where
// a fixed pool would hold the whole bound from the start.
class GrowingPool {
  public:
    explicit GrowingPool(unsigned limit) : limit_(limit) {}
    ~GrowingPool() { join(); }

    void post(std::function<void()> task) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        // Idle threads each take one queued task; only tasks beyond them need a new thread.
        if (queue_.size() > idle_ && threads_.size() < limit_) {
            threads_.emplace_back([this] { run(); });
        } else {
            ready_.notify_one();
        }
    }

    // Runs what is queued, then ends every thread.
    void join() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (auto& thread : threads_) thread.join();
        threads_.clear();
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (queue_.empty()) return;
            auto task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    const unsigned limit_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace

struct Runtime::Impl {
    explicit Impl(Options options)
        : workers(options.workers != 0 ? options.workers
                                       : std::max(4u, std::thread::hardware_concurrency())),
          blocking(std::max(1u, options.blocking)) {}

    asio::thread_pool workers;
    GrowingPool blocking;
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t pending = 0;

    void begin() {
        std::lock_guard lock(mutex);
        ++pending;
    }
    void end() {
        std::lock_guard lock(mutex);
        if (--pending == 0) idle.notify_all();
    }

    void post(asio::thread_pool& pool, std::function<void()> task) {
        begin();
        asio::post(pool, [this, task = std::move(task)] {
            task();
            end();
        });
    }
    void post(GrowingPool& pool, std::function<void()> task) {
        begin();
        pool.post([this, task = std::move(task)] {
            task();
            end();
        });
    }
};

Runtime::Runtime() : Runtime(Options{}) {}
Runtime::Runtime(Options options) : impl_(std::make_unique<Impl>(options)) {}

Runtime::~Runtime() {
    wait_idle();
    impl_->workers.join();
    impl_->blocking.join();
}

void Runtime::spawn(std::function<void()> task) {
    impl_->post(impl_->workers, std::move(task));
}

void Runtime::spawn_blocking(std::function<void()> task) {
    impl_->post(impl_->blocking, std::move(task));
}

void Runtime::spawn_after(std::chrono::milliseconds delay, std::function<void()> task) {
    impl_->begin();
    auto timer = std::make_shared<asio::steady_timer>(impl_->workers.get_executor(), delay);
    timer->async_wait([this, timer, task = std::move(task)](const std::error_code&) {
        task();
        impl_->end();
    });
}

void Runtime::sleep(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

void Runtime::wait_idle() {
    std::unique_lock lock(impl_->mutex);
    impl_->idle.wait(lock, [this] { return impl_->pending == 0; });
}

}  // namespace kestran
