/*
 * Names threads and runs a task on a new thread with a chosen stack size while the caller waits.
 */
#include <pthread.h>

#include "platform/io_error.h"
#include "platform/thread.h"

namespace kestran::platform {

namespace {

struct ThreadStart {
    std::string name;
    std::function<void()> task;
};

// Runs on the new thread and only borrows the ThreadStart, which belongs to the waiting caller.
void* thread_main(void* data) {
    auto* start = static_cast<ThreadStart*>(data);
    // Linux keeps 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    start->task();
    return nullptr;
}

}  // namespace

void set_current_thread_name(const char* name) {
    pthread_setname_np(pthread_self(), std::string(name).substr(0, 15).c_str());
}

Result<void> run_on_thread_and_wait(const char* name, std::size_t stack_size,
                                    std::function<void()> task) {
    // This may live on the caller's stack because pthread_join below does not return until the
    // thread has finished with it.
    ThreadStart start{name, std::move(task)};
    pthread_attr_t attributes;
    // The pthread calls return their error number, so rc is used for the text instead of errno.
    int rc = pthread_attr_init(&attributes);
    if (rc != 0) return fail(io_error_text(rc));
    rc = pthread_attr_setstacksize(&attributes, stack_size);
    pthread_t thread;
    if (rc == 0) rc = pthread_create(&thread, &attributes, thread_main, &start);
    pthread_attr_destroy(&attributes);
    if (rc != 0) return fail(io_error_text(rc));
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace kestran::platform
