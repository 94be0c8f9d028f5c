#pragma once
// A cpp-httplib server on 127.0.0.1 with a port the system picks, serving on its own thread
// for the life of the object.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace kestran::test {

class LocalServer {
  public:
    LocalServer() {
        // The news client keeps idle connections; a server thread held by one would delay
        // stop() by the keep-alive time, so every answer closes its connection.
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only reaches a server that is already running.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LocalServer() {
        server_.stop();
        thread_.join();
    }
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    httplib::Server& routes() { return server_; }
    // Counts every request that reaches the server, before routing picks its handler.
    void count_requests(std::atomic<int>& counter) {
        server_.set_pre_routing_handler([&counter](const httplib::Request&, httplib::Response&) {
            ++counter;
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }
    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on: bound once, then released.
inline std::string refused_base() {
    int port = 0;
    {
        // Only a server that ran closes its socket when stopped.
        LocalServer server;
        port = server.port();
    }
    return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace kestran::test
