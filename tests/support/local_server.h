#pragma once
// A cpp-httplib server on 127.0.0.1 and a free port, listening on its own thread.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace kestran::test {

class LocalServer {
  public:
    LocalServer() {
        server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            ++requests;
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }
    ~LocalServer() { stop(); }

    // Call after the routes are set.
    void start() {
        port_ = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        // stop() before the accept loop runs would be lost and leave the loop running forever.
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void stop() {
        server.stop();
        if (thread_.joinable()) thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    httplib::Server server;
    std::atomic<int> requests{0};

  private:
    int port_ = 0;
    std::thread thread_;
};

}  // namespace kestran::test
