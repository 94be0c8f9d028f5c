#pragma once
// A shell with the test pages, the real capability table, test commands in front of the real
// dispatcher, and a loop that the test drives.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/runtime.h"
#include "config/asset_table.h"
#include "lib/app_state.h"
#include "shell/shell.h"

namespace kestran::test {

const AssetTable& shell_pages();

// Runs the loop until `done` holds; false on time-out.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));
void pump_for(std::chrono::milliseconds duration);

std::filesystem::path fresh_dir(const std::string& name);

class ShellFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Builds and starts a shell on `data_dir` (a fresh one when empty) and waits for its page.
    void start_shell(std::filesystem::path data_dir = {});
    void stop_shell();

    // Runs an async function body in window `label`; fails the test on a time-out.
    Result<Json> eval(const std::string& body, std::string_view label = "main",
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // The same, for polling across a navigation: a time-out is an answer, not a failure.
    Result<Json> poll_eval(const std::string& body, std::string_view label = "main",
                           std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // invoke(name, args) from the page: {"value": …} or {"error": …}.
    Json page_invoke(const std::string& name, const Json& args = Json::object(),
                     std::string_view label = "main");
    void wait_for_page(std::string_view label = "main");

    std::vector<std::string> opened_urls();
    std::size_t dispatched() const { return dispatched_; }

    static Runtime& runtime();
    std::unique_ptr<shell::Application> app_;
    AppState state_;
    std::filesystem::path data_dir_;
    std::filesystem::path autostart_dir_;
    std::vector<shell::WindowSpec> windows_;
    shell::SetupStep setup_;
    Json updater_settings_ = Json::object();
    std::filesystem::path update_executable_;  // the file an installed update replaces

  private:
    Result<Json> run_script(const std::string& body, std::string_view label,
                            std::chrono::milliseconds timeout, bool timeout_fails);
    std::mutex opened_mutex_;
    std::vector<std::string> opened_;
    std::atomic<std::size_t> dispatched_{0};
};

}  // namespace kestran::test
