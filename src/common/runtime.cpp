#include "common/runtime.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kestran {

struct Runtime::Impl {
    explicit Impl(Options options)
        : workers(options.workers != 0 ? options.workers
                                       : std::max(4u, std::thread::hardware_concurrency())),
          blocking(std::max(1u, options.blocking)) {}

    asio::thread_pool workers;
    asio::thread_pool blocking;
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

    template <typename Pool>
    void post(Pool& pool, std::function<void()> task) {
        begin();
        asio::post(pool, [this, task = std::move(task)] {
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

void Runtime::spawn(std::function<void()> task) { impl_->post(impl_->workers, std::move(task)); }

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

void Runtime::sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

void Runtime::wait_idle() {
    std::unique_lock lock(impl_->mutex);
    impl_->idle.wait(lock, [this] { return impl_->pending == 0; });
}

}  // namespace kestran
