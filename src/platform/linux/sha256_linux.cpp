/*
 * Computes SHA-256 digests in pieces through OpenSSL's EVP interface. The constructor starts a
 * digest, update feeds it, and finish returns the result and starts the next one, so one object
 * can hash several messages in turn.
 */
#include <openssl/evp.h>

#include <new>

#include "platform/sha256.h"

namespace kestran::platform {

struct Sha256::Impl {
    // Fetched once per hasher rather than implicitly on every digest.
    std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md{EVP_MD_fetch(nullptr, "SHA256", nullptr),
                                                       &EVP_MD_free};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
    // A failed fetch or allocation leaves a null pointer, so both are checked before first use.
    if (!impl_->md || !impl_->ctx ||
        EVP_DigestInit_ex(impl_->ctx.get(), impl_->md.get(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    EVP_DigestUpdate(impl_->ctx.get(), data, size);
}

Sha256::Digest Sha256::finish() {
    Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(impl_->ctx.get(), digest.data(), &length);
    // A finalised context takes no more data until it is initialised again; the algorithm already
    // fetched is reused.
    EVP_DigestInit_ex(impl_->ctx.get(), impl_->md.get(), nullptr);
    return digest;
}

}  // namespace kestran::platform
