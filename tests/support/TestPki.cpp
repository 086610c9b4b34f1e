/*
 * Makes a small set of certificates once per process: a server CA with a good and an expired
 * server certificate, a self-signed one, and a client CA with a client certificate that is also
 * packed as PKCS#12. Issuers are made before what they sign. The functions at the end export a
 * certificate as DER or PEM.
 */
#include "TestPki.h"

#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <fstream>

namespace tsrtest {
using namespace platform::http;

namespace {
EvpPkeyPtr newKey() { return EvpPkeyPtr(EVP_EC_gen("P-256")); }

// The context tells OpenSSL where to take key identifiers from: "hash" uses the subject's public
// key, "keyid" the issuer's certificate. The key must therefore be set before this is called.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // Adds a copy at the end of the list, so the extension is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Without an issuer the certificate is signed with its own key. The day counts are relative to
// now: -30 and -1 give one that ended yesterday.
TestIdentity makeCert(const char* commonName, const TestIdentity* issuer, bool isCa, long notBeforeDays,
                      long notAfterDays, bool server) {
    // Not locked: the calls all come from the one-time initialisation in shared().
    static long serial = 1;
    TestIdentity id;
    id.key = newKey();
    id.certificate.reset(X509_new());
    X509* cert = id.certificate.get();
    // Version numbers start at zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert), notBeforeDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), notAfterDays * 86400);
    X509_set_pubkey(cert, id.key.get());
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // A self-signed certificate is its own issuer, so its subject name has to be filled in by now.
    X509* issuerCert = issuer ? issuer->certificate.get() : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));
    addExtension(cert, issuerCert, NID_basic_constraints, isCa ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExtension(cert, issuerCert, NID_key_usage, isCa ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    addExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    if (issuer) addExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
    if (server) {
        // Covers both the default host of the test server's URLs and localhost; clients match
        // these names, not the CN.
        addExtension(cert, issuerCert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        addExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth");
    } else if (!isCa) {
        addExtension(cert, issuerCert, NID_ext_key_usage, "clientAuth");
    }
    // Comes last because the signature covers all the fields above; a later change would
    // invalidate it.
    X509_sign(cert, issuer ? issuer->key.get() : id.key.get(), EVP_sha256());
    return id;
}
}  // namespace

const TestPki& TestPki::shared() {
    static TestPki pki = [] {
        TestPki p;
        p.ca = makeCert("Tessaro Test CA", nullptr, true, -1, 365, false);
        p.server = makeCert("localhost", &p.ca, false, -1, 365, true);
        p.selfSigned = makeCert("localhost", nullptr, false, -1, 365, true);
        p.expired = makeCert("localhost", &p.ca, false, -30, -1, true);
        p.clientCa = makeCert("Tessaro Test Client CA", nullptr, true, -1, 365, false);
        p.client = makeCert("Tessaro Test Client", &p.clientCa, false, -1, 365, false);
        STACK_OF(X509)* chain = sk_X509_new_null();
        sk_X509_push(chain, p.clientCa.certificate.get());
        PKCS12* p12 = PKCS12_create("secret", "client", p.client.key.get(), p.client.certificate.get(), chain, 0, 0, 0,
                                    0, 0);
        // Frees only the stack; the certificate in it still belongs to p.
        sk_X509_free(chain);
        unsigned char* out = nullptr;
        // Given a null pointer, the encoder allocates the buffer itself, which is why it is freed
        // after the copy.
        int n = i2d_PKCS12(p12, &out);
        p.clientPkcs12.assign(out, out + n);
        OPENSSL_free(out);
        PKCS12_free(p12);
        return p;
    }();
    return pki;
}

std::vector<uint8_t> derOf(X509* cert) {
    unsigned char* out = nullptr;
    int n = i2d_X509(cert, &out);
    std::vector<uint8_t> der(out, out + n);
    OPENSSL_free(out);
    return der;
}

void writeDer(X509* cert, const std::string& path) {
    auto der = derOf(cert);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
}

void writePem(X509* cert, const std::string& path) {
    FILE* f = fopen(path.c_str(), "wb");
    PEM_write_X509(f, cert);
    fclose(f);
}

}  // namespace tsrtest
