#pragma once
// The COM plumbing of the WebView2 host: a reference that releases, and the one-method handler
// objects the runtime calls back (real reference counts; QueryInterface answers only their own
// interface and IUnknown).

#include <windows.h>
// After windows.h, which it needs.
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "shell/win32/webview2.h"

namespace kestran::shell::win32 {

template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(const Ref& other) : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Ref() { reset(); }
    // Takes over a reference the caller owns (an out parameter's).
    static Ref adopt(T* p) {
        Ref ref;
        ref.p_ = p;
        return ref;
    }
    // Adds a reference of its own.
    static Ref share(T* p) {
        if (p) p->AddRef();
        return adopt(p);
    }
    void reset() {
        if (auto* p = std::exchange(p_, nullptr)) p->Release();
    }
    T** put() {
        reset();
        return &p_;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};

// `I` is a handler interface whose one method is Invoke(Args...).
template <class I, class... Args>
class Handler final : public I {
  public:
    explicit Handler(std::function<HRESULT(Args...)> body) : body_(std::move(body)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, wv2::iid_of<I>())) {
            *out = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        return body_ ? body_(args...) : S_OK;
    }

  private:
    ~Handler() = default;
    std::atomic<ULONG> refs_{1};
    std::function<HRESULT(Args...)> body_;
};

template <class I, class... Args>
Ref<I> make_handler(std::type_identity_t<std::function<HRESULT(Args...)>> body) {
    return Ref<I>::adopt(new Handler<I, Args...>(std::move(body)));
}

// A string the runtime handed out, freed with CoTaskMemFree.
std::string take_string(LPWSTR text);

}  // namespace kestran::shell::win32
