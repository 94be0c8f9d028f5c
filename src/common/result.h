/*
 * Carries either a value or an error out of a function, so that failure travels by return. A
 * function returns a plain value for success, or an error wrapped by the helpers for failure; the
 * wrapper type picks the side even when value and error are both strings. Callers test the result
 * before reading a side, because the accessors assert which one is held. The macros at the end
 * make that test and pass the error on through the enclosing function's own return type.
 */
#pragma once
// A value or the exact error text that reaches the page. Shaped like std::expected,
// which clang 14 (used for the fuzz targets) cannot compile from libstdc++.

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestran {

template <typename E>
class Unexpected {
  public:
    explicit Unexpected(E e) : error_(std::move(e)) {}
    E& error() & { return error_; }
    // Lets Result's converting constructor move the error text out of the wrapper instead of
    // copying it.
    E&& error() && { return std::move(error_); }
    const E& error() const& { return error_; }

  private:
    E error_;
};

// Deduces std::string from string literals and views.
inline Unexpected<std::string> fail(std::string text) {
    return Unexpected<std::string>(std::move(text));
}

template <typename E>
Unexpected<E> unexpected(E e) {
    return Unexpected<E>(std::move(e));
}

template <typename T, typename E = std::string>
class [[nodiscard]] Result {
  public:
    using value_type = T;
    using error_type = E;

    // The two exclusions keep overload resolution right: copying or moving a Result goes to the
    // implicit constructors, and a wrapped error goes to the constructor below. The side is chosen
    // by index because T and E may be the same type, as in Result<std::string>.
    template <typename U = T,
              typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                          !std::is_same_v<std::decay_t<U>, Result> &&
                                          !std::is_same_v<std::decay_t<U>, Unexpected<E>>>>
    Result(U&& value) : data_(std::in_place_index<0>, std::forward<U>(value)) {}
    // Takes any wrapped G that can build an E, so the result of fail() converts to a Result of
    // whatever value type the function returns.
    template <typename G, typename = std::enable_if_t<std::is_constructible_v<E, G&&>>>
    Result(Unexpected<G> e) : data_(std::in_place_index<1>, std::move(e).error()) {}

    bool has_value() const { return data_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & {
        assert(has_value());
        return std::get<0>(data_);
    }
    const T& value() const& {
        assert(has_value());
        return std::get<0>(data_);
    }
    // Moves the value out of a temporary or a moved Result. The Result still counts as holding a
    // value afterwards.
    T&& value() && {
        assert(has_value());
        return std::get<0>(std::move(data_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & {
        assert(!has_value());
        return std::get<1>(data_);
    }
    const E& error() const& {
        assert(!has_value());
        return std::get<1>(data_);
    }
    E&& error() && {
        assert(!has_value());
        return std::get<1>(std::move(data_));
    }

    // Copies the held value, so T must be copyable. The fallback argument is evaluated by the
    // caller even when it is not used.
    template <typename U>
    T value_or(U&& fallback) const& {
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

  private:
    std::variant<T, E> data_;
};

// A variant cannot hold void, so a flag tells success from failure here. The error's content plays
// no part: a failure with an empty text is still a failure.
template <typename E>
class [[nodiscard]] Result<void, E> {
  public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <typename G, typename = std::enable_if_t<std::is_constructible_v<E, G&&>>>
    Result(Unexpected<G> e) : error_(std::move(e).error()), failed_(true) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    void value() const { assert(has_value()); }
    E& error() & {
        assert(failed_);
        return error_;
    }
    const E& error() const& {
        assert(failed_);
        return error_;
    }
    E&& error() && {
        assert(failed_);
        return std::move(error_);
    }

  private:
    // Value-initialised on success too, so E needs a default constructor in this specialisation.
    E error_{};
    bool failed_ = false;
};

}  // namespace kestran

// Early returns of the error of an expression yielding a Result, in standard C++ (no statement
// expressions):
//   KESTRAN_TRY_ASSIGN(Type name, expr);  declares `name` from the value; several statements,
//                                          so not as the body of an unbraced if, loop or case
//   KESTRAN_TRY_SET(lvalue, expr);        assigns an existing lvalue; one statement
//   KESTRAN_TRY_VOID(expr);               only checks
#define KESTRAN_TRY_CONCAT_(a, b) a##b
#define KESTRAN_TRY_NAME_(line) KESTRAN_TRY_CONCAT_(kestran_try_result_, line)
#define KESTRAN_TRY_ASSIGN(lhs, ...) \
    KESTRAN_TRY_ASSIGN_(KESTRAN_TRY_NAME_(__LINE__), lhs, __VA_ARGS__)
// The variadic part lets the expression contain commas, as in f<A, B>(). A Result passed as a
// named variable is bound by reference and moved from.
#define KESTRAN_TRY_ASSIGN_(tmp, lhs, ...)                          \
    auto&& tmp = (__VA_ARGS__);                                     \
    if (!tmp) return ::kestran::unexpected(std::move(tmp).error()); \
    lhs = std::move(tmp).value()
// The loop runs once and makes the macro a single statement; its own scope allows a fixed
// temporary name.
#define KESTRAN_TRY_SET(lhs, ...)                                                 \
    do {                                                                          \
        auto&& kestran_try_result_ = (__VA_ARGS__);                               \
        if (!kestran_try_result_)                                                 \
            return ::kestran::unexpected(std::move(kestran_try_result_).error()); \
        lhs = std::move(kestran_try_result_).value();                             \
    } while (0)
#define KESTRAN_TRY_VOID(...)                                                     \
    do {                                                                          \
        auto&& kestran_try_result_ = (__VA_ARGS__);                               \
        if (!kestran_try_result_)                                                 \
            return ::kestran::unexpected(std::move(kestran_try_result_).error()); \
    } while (0)
