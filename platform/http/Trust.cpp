/*
 * Loads certificates, keeps the device's trust anchors and verifies server chains against them
 * with OpenSSL. Added roots are stored as files, and the store built from them and the system's
 * defaults is cached under a mutex until a root is added or the folder changes. ServerTrust holds
 * references to the handshake's certificates and can evaluate them repeatedly, against that cached
 * store or against a caller's own anchors. PKCS#12 import and the mapping of verification errors
 * to URL-loading codes stand apart from this state.
 */
#include "platform/http/Trust.h"

#include <glib.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace platform::http {
namespace fs = std::filesystem;

X509Ptr certificateFromDER(const DerBytes& der) {
    const unsigned char* p = der.data();
    // d2i_X509 moves p past what it has parsed, which is what the check for trailing bytes relies
    // on.
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    // Trailing bytes mean it was not one certificate.
    if (cert && p != der.data() + der.size()) cert.reset();
    // OpenSSL's error queue belongs to the thread, so entries left by a failed parse could be
    // taken for the failure of a later call.
    ERR_clear_error();
    return cert;
}

DerBytes certificateDER(X509* cert) {
    unsigned char* out = nullptr;
    // With out null, i2d_X509 allocates the buffer itself, so it has to be released after the
    // copy.
    int n = i2d_X509(cert, &out);
    if (n <= 0) return {};
    DerBytes der(out, out + n);
    OPENSSL_free(out);
    return der;
}

X509Ptr certificateFromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    DerBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (X509Ptr der = certificateFromDER(bytes)) return der;
    // DER is tried first, then the same bytes as PEM, of which the first certificate is taken. The
    // BIO reads from bytes without copying, so the vector must outlive it.
    BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    X509Ptr pem(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    ERR_clear_error();
    return pem;
}

namespace {
// Gives 64 lowercase hex digits, two for each of the 32 digest bytes. The result serves as the
// file name of an added root and as a credential's fingerprint.
std::string sha256Hex(X509* cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(cert, EVP_sha256(), digest, &length);
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        hex += "0123456789abcdef"[digest[i] >> 4];
        hex += "0123456789abcdef"[digest[i] & 15];
    }
    return hex;
}

// The mutex guards both folder and store. An empty folder means the default one, and a null store
// means it is built on next use.
struct AnchorState {
    std::mutex mutex;
    std::string folder;
    std::shared_ptr<X509_STORE> store;  // rebuilt after a root is added
};
AnchorState& anchors() {
    static AnchorState state;
    return state;
}

std::string defaultFolder() {
    return (fs::path(g_get_user_data_dir()) / "tessaro" / "device" / "TrustedRoots").string();
}

std::shared_ptr<X509_STORE> buildStore(const std::string& folder) {
    std::shared_ptr<X509_STORE> store(X509_STORE_new(), X509_STORE_free);
    X509_STORE_set_default_paths(store.get());
    std::error_code ec;
    // A folder that does not exist sets ec and yields no entries, leaving just the system's
    // anchors.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        // Files that hold no certificate are skipped. The store takes its own reference, so cert
        // may be released at once.
        if (X509Ptr cert = certificateFromFile(entry.path().string())) X509_STORE_add_cert(store.get(), cert.get());
    }
    ERR_clear_error();
    return store;
}
}  // namespace

std::string DeviceAnchors::folder() {
    std::lock_guard lock(anchors().mutex);
    return anchors().folder.empty() ? defaultFolder() : anchors().folder;
}

void DeviceAnchors::setFolder(const std::string& folder) {
    std::lock_guard lock(anchors().mutex);
    anchors().folder = folder;
    // The cached store was built from the previous folder.
    anchors().store.reset();
}

std::optional<std::string> DeviceAnchors::addRootCertificate(const std::string& path) {
    X509Ptr cert = certificateFromFile(path);
    if (!cert) return "not a PEM or DER certificate: " + path;
    DerBytes der = certificateDER(cert.get());
    // Naming the file by digest means that adding the same root again overwrites its file rather
    // than making a second one.
    std::string name = sha256Hex(cert.get());
    // folder() locks the mutex itself and the mutex is not recursive, so this call has to come
    // before the lock taken below.
    std::string dir = folder();
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::ofstream out(fs::path(dir) / (name + ".der"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
    if (!out) return "could not store the root certificate in " + dir;
    std::lock_guard lock(anchors().mutex);
    // Evaluations that already hold the old store keep it alive through their shared_ptr; the next
    // call to store() builds one with the new root.
    anchors().store.reset();
    return std::nullopt;
}

std::shared_ptr<X509_STORE> DeviceAnchors::store() {
    std::lock_guard lock(anchors().mutex);
    auto& state = anchors();
    // Reads the folder directly because calling folder() here would lock the mutex twice. Building
    // under the lock makes concurrent callers wait for one store instead of each building their
    // own.
    if (!state.store) state.store = buildStore(state.folder.empty() ? defaultFolder() : state.folder);
    return state.store;
}

// Takes its own references to the leaf and to each presented certificate, so it stays valid after
// the connection is gone. A null stack becomes an empty one.
ServerTrust::ServerTrust(X509* leaf, STACK_OF(X509) * presented, std::string host)
    : leaf_(retain(leaf)), presented_(presented ? X509_chain_up_ref(presented) : sk_X509_new_null()),
      host_(std::move(host)) {}

TrustEvaluation ServerTrust::evaluate(TrustPolicy policy, const std::vector<X509*>* given) const {
    TrustEvaluation result;
    std::shared_ptr<X509_STORE> store;
    // Null and empty differ: null selects the device's anchors, while an empty list gives an empty
    // store, under which no chain is trusted.
    if (given) {
        store.reset(X509_STORE_new(), X509_STORE_free);
        for (X509* anchor : *given) X509_STORE_add_cert(store.get(), anchor);
    } else {
        store = DeviceAnchors::store();
    }
    X509StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!leaf_ || !ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf_.get(), presented_.get()) != 1) {
        // trusted keeps its default of false and the chain stays empty.
        result.x509Error = X509_V_ERR_UNSPECIFIED;
        return result;
    }
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    // Given anchors stand for the root wherever they sit in the chain.
    if (given) X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    // The basic policy skips both the server purpose and the host check and verifies the chain
    // alone.
    if (policy == TrustPolicy::SSLServer) {
        X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
        std::string host = host_;
        // An IPv6 host may come in brackets, as in a URL, but the address parser below takes the
        // bare form.
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        // Parsing as an IP address fails for a DNS name, which is then set as the host name to
        // match; an address is compared with the certificate's IP entries instead.
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
    }
    // The call can also return a negative value on an internal error, so only exactly 1 counts as
    // trusted.
    result.trusted = X509_verify_cert(ctx.get()) == 1;
    result.x509Error = X509_STORE_CTX_get_error(ctx.get());
    if (STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get())) {
        for (int i = 0; i < sk_X509_num(chain); ++i) result.chain.push_back(certificateDER(sk_X509_value(chain, i)));
    }
    // When verification ends without a chain, the leaf and the presented certificates are reported
    // instead.
    if (result.chain.empty()) {
        result.chain.push_back(certificateDER(leaf_.get()));
        for (int i = 0; i < sk_X509_num(presented_.get()); ++i)
            result.chain.push_back(certificateDER(sk_X509_value(presented_.get(), i)));
    }
    ERR_clear_error();
    return result;
}

std::shared_ptr<const ClientCredential> importPkcs12(const std::vector<uint8_t>& data, const std::string& passphrase) {
    const unsigned char* p = data.data();
    Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(data.size())));
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* ca = nullptr;
    // Parsing can succeed on data without a key or certificate, so both are tested as well. The
    // failure branch frees whatever was produced; these free functions accept null.
    if (!p12 || PKCS12_parse(p12.get(), passphrase.c_str(), &key, &cert, &ca) != 1 || !cert || !key) {
        EVP_PKEY_free(key);
        X509_free(cert);
        sk_X509_pop_free(ca, X509_free);
        ERR_clear_error();
        return nullptr;
    }
    auto credential = std::make_shared<ClientCredential>();
    credential->certificate.reset(cert);
    credential->privateKey.reset(key);
    X509StackPtr owned(ca);
    // Each entry takes its own reference, because owned releases the stack and its references on
    // return.
    for (int i = 0; ca && i < sk_X509_num(ca); ++i) credential->chain.push_back(retain(sk_X509_value(ca, i)));
    credential->fingerprint = sha256Hex(cert);
    return credential;
}

int urlErrorForX509Error(int x509Error) {
    switch (x509Error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return -1201;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return -1204;
    // These errors share one code: the chain does not lead to an accepted issuer.
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return -1203;
    // Errors not listed end up here, a host name mismatch among them.
    default:
        return -1202;
    }
}

}  // namespace platform::http
