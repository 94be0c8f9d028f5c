#pragma once
// Environment changes of a test, as UTF-8 text on both systems. On Windows through the wide
// calls, which change the process's environment (what the launcher reads) and the C runtime's
// copy alike.

#include <cstdlib>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "common/text.h"
#endif

#include "platform/environment.h"

namespace kestran::test {

namespace detail {

#ifdef _WIN32
inline std::wstring wide(const std::string& utf8) {
    const std::u16string units = utf8_to_utf16(utf8).value();
    return {units.begin(), units.end()};
}

inline void set_wide(const std::string& name, const std::optional<std::wstring>& value) {
    // The C runtime removes a variable given the empty text; the system keeps it, empty.
    ::_wputenv_s(wide(name).c_str(), value ? value->c_str() : L"");
    if (value && value->empty()) ::SetEnvironmentVariableW(wide(name).c_str(), L"");
}
#endif

}  // namespace detail

// nullopt removes the variable.
inline void set_environment(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    detail::set_wide(name, value ? std::optional(detail::wide(*value)) : std::nullopt);
#else
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
#endif
}

// `prefix` followed by what this system's environment can hold but is no Unicode: a byte that
// is no UTF-8 on Linux, an unpaired surrogate on Windows.
inline void set_environment_not_unicode(const std::string& name, const std::string& prefix) {
#ifdef _WIN32
    detail::set_wide(name, detail::wide(prefix) + L'\xD800');
#else
    ::setenv(name.c_str(), (prefix + "\xFF").c_str(), 1);
#endif
}

// Sets a variable for the life of the object, then puts back what was there.
class ScopedEnvironment {
  public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value)
        : name_(std::move(name)), old_(platform::environment_variable(name_.c_str())) {
        set_environment(name_, value);
    }
    ~ScopedEnvironment() { set_environment(name_, old_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace kestran::test
