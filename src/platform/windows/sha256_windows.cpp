/*
 * Computes SHA-256 digests through Windows CNG. One algorithm provider serves the process, and
 * each object owns one hash handle made from it. Data goes in through update() in as many calls as
 * the caller likes, and finish() returns the digest and leaves the handle ready for the next
 * message.
 */
#include <windows.h>

#include <bcrypt.h>

#include <new>

#include "platform/sha256.h"

namespace kestran::platform {

struct Sha256::Impl {
    BCRYPT_HASH_HANDLE hash = nullptr;
};

namespace {

// The provider is opened once for the process; a reusable hash object starts over after
// every BCryptFinishHash.
BCRYPT_ALG_HANDLE sha256_provider() {
    // The static runs its initialiser once, even with several threads arriving together. A failed
    // open is remembered as null too, so every later constructor throws.
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                          BCRYPT_HASH_REUSABLE_FLAG)))
            return BCRYPT_ALG_HANDLE{nullptr};
        return handle;
    }();
    return provider;
}

}  // namespace

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
    BCRYPT_ALG_HANDLE provider = sha256_provider();
    if (provider == nullptr ||
        !BCRYPT_SUCCESS(::BCryptCreateHash(provider, &impl_->hash, nullptr, 0, nullptr, 0,
                                           BCRYPT_HASH_REUSABLE_FLAG)))
        throw std::bad_alloc();
}

Sha256::~Sha256() {
    if (impl_->hash != nullptr) ::BCryptDestroyHash(impl_->hash);
}

void Sha256::update(const void* data, std::size_t size) {
    // BCryptHashData takes a non-const pointer but only reads the input.
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    while (size > 0) {
        // ULONG has 32 bits and size_t may have 64, so 2.5 GiB goes in as 1, 1 and 0.5 GiB.
        const ULONG chunk = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        ::BCryptHashData(impl_->hash, bytes, chunk, 0);
        bytes += chunk;
        size -= chunk;
    }
}

Sha256::Digest Sha256::finish() {
    Digest digest{};
    ::BCryptFinishHash(impl_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    return digest;
}

}  // namespace kestran::platform
