#pragma once
// The tray icon on Linux: a StatusNotifierItem exported on the session bus by ourselves, so the
// item's Activate (the left click) reaches the program, with its menu over libdbusmenu.

#include <memory>

#include "common/result.h"
#include "shell/backend.h"

namespace kestran::shell::gtk {

class Tray : public TrayIcon {
  public:
    static Result<std::unique_ptr<Tray>> create(TraySpec spec);
    ~Tray() override;
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    struct Impl;

  private:
    explicit Tray(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestran::shell::gtk
