// RAII owners for the OpenSSL and curl handles of the HTTP client.
#pragma once
#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>

namespace platform::http {

// The free function is a template argument rather than a stored pointer, so the deleter has no
// state to carry. Its result is discarded, which lets functions that return a value, such as
// BIO_free, fit too.
template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* p) const { Free(p); }
};

using X509Ptr = std::unique_ptr<X509, FreeWith<X509_free>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY_free>>;
using X509StorePtr = std::unique_ptr<X509_STORE, FreeWith<X509_STORE_free>>;
using X509StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, FreeWith<X509_STORE_CTX_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, FreeWith<PKCS12_free>>;
using BioPtr = std::unique_ptr<BIO, FreeWith<BIO_free>>;
using CurlEasyPtr = std::unique_ptr<CURL, FreeWith<curl_easy_cleanup>>;
using CurlSlistPtr = std::unique_ptr<curl_slist, FreeWith<curl_slist_free_all>>;
using CurlUrlPtr = std::unique_ptr<CURLU, FreeWith<curl_url_cleanup>>;

// Releases the certificates along with the stack, so a stack put in this owner must hold its own
// reference to each element.
struct X509StackDeleter {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackDeleter>;

// A new owner of one more reference.
inline X509Ptr retain(X509* cert) {
    // The caller's own reference stays its to release; null gives an empty owner.
    if (cert) X509_up_ref(cert);
    return X509Ptr(cert);
}

}  // namespace platform::http
