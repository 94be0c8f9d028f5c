/*
 * Runs one command at a time for a test and keeps what the command sends out. A call builds an
 * Invoke, hands it to dispatch_command with a responder, and waits on a future that the responder
 * fills. Meanwhile events and window operations reach the Recorder, whose single mutex guards both
 * of its lists and whose condition variable wakes waiting tests.
 */
#include "harness/harness.h"

#include <future>
#include <memory>

namespace kestran::test {

void Recorder::emit(std::string_view event, const Json& payload) {
    // One lock covers both lists, so events_ and the event lines in log_ keep the same order even
    // when several threads emit.
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
    log_.push_back("event:" + std::string(event));
    changed_.notify_all();
}

void Recorder::hide(std::string_view label) {
    std::lock_guard lock(mutex_);
    log_.push_back("window:hide:" + std::string(label));
    changed_.notify_all();
}

void Recorder::show(std::string_view label) {
    std::lock_guard lock(mutex_);
    log_.push_back("window:show:" + std::string(label));
    changed_.notify_all();
}

void Recorder::set_focus(std::string_view label) {
    std::lock_guard lock(mutex_);
    log_.push_back("window:set_focus:" + std::string(label));
    changed_.notify_all();
}

void Recorder::restore(std::string_view label) {
    std::lock_guard lock(mutex_);
    log_.push_back("window:restore:" + std::string(label));
    changed_.notify_all();
}

std::vector<RecordedEvent> Recorder::events() const {
    // Returns a copy, which the test can read without the lock while commands go on emitting.
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<RecordedEvent> Recorder::events_named(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedEvent> out;
    for (const auto& e : events_) {
        if (e.name == name) out.push_back(e);
    }
    return out;
}

std::vector<std::string> Recorder::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

bool Recorder::wait_for_event(std::string_view name, std::size_t count,
                              std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Counts over the whole history each time, so events that came before the wait count too and
    // none is missed. A count of 0 succeeds at once; a time-out returns false.
    return changed_.wait_for(lock, timeout, [&] {
        std::size_t seen = 0;
        for (const auto& e : events_) seen += e.name == name ? 1 : 0;
        return seen >= count;
    });
}

void Recorder::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    log_.clear();
}

Harness::Harness() : app_{recorder_, recorder_, runtime_} {}

Harness::Harness(Runtime::Options options)
    : runtime_(options), app_{recorder_, recorder_, runtime_} {}

Harness::~Harness() {
    // Tasks still running may use app_ and state_, so they must finish before the members are
    // destroyed.
    runtime_.wait_idle();
}

CallResult Harness::call(const std::string& name, const Json& args,
                         std::chrono::milliseconds timeout) {
    Invoke invoke;
    invoke.name = name;
    invoke.payload = args;
    return run(std::move(invoke), timeout);
}

CallResult Harness::call_bytes(const std::string& name, std::vector<std::uint8_t> bytes) {
    Invoke invoke;
    invoke.name = name;
    invoke.payload = std::move(bytes);
    return run(std::move(invoke), std::chrono::seconds(60));
}

CallResult Harness::run(Invoke invoke, std::chrono::milliseconds timeout) {
    // Shared with the responder, because a reply may come after a time-out has made this function
    // return. The promise must still exist then.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    auto answered = std::make_shared<std::atomic<int>>(0);
    invoke.app = &app_;
    invoke.state = &state_;
    invoke.responder = [promise, answered](Reply reply) {
        // A second answer would be a fault of the dispatcher; the count exposes it.
        if (answered->fetch_add(1) == 0) promise->set_value(std::move(reply));
    };
    CallResult result;
    result.known = dispatch_command(std::move(invoke));
    // An unknown command is not waited for, and its reply stays empty.
    if (!result.known) return result;
    if (future.wait_for(timeout) == std::future_status::ready) result.reply = future.get();
    return result;
}

}  // namespace kestran::test
