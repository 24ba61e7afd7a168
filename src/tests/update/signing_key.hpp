// An Ed25519 key pair made for a test, and signatures with it: the stand-in
// for the release signing key in the self-update's tests.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <string_view>

#include "update/self_update.hpp"

namespace velk::testkeys {

struct SigningKey {
  EVP_PKEY* key = nullptr;
  SigningKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
  }
  ~SigningKey() { EVP_PKEY_free(key); }
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;
  ReleaseKey public_key() const {
    ReleaseKey out{};
    std::size_t len = out.size();
    EVP_PKEY_get_raw_public_key(key, out.data(), &len);
    return out;
  }
  std::string sign(std::string_view data) const {
    std::string sig(64, '\0');
    std::size_t len = sig.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(data.data()), data.size());
    EVP_MD_CTX_free(ctx);
    return sig;
  }
};

}  // namespace velk::testkeys
