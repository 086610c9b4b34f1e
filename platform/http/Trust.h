// Certificate trust: the device's anchors (the system's CA store plus roots added to the device),
// evaluation of a server's chain under the SSL-server or plain X.509 policy against those or given
// anchors, and client identities imported from PKCS#12.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/OpenSslPtr.h"

namespace platform::http {

using DerBytes = std::vector<uint8_t>;

// nullptr when the bytes are not one DER-encoded X.509 certificate.
X509Ptr certificateFromDER(const DerBytes& der);
DerBytes certificateDER(X509* cert);
// A certificate file in PEM or DER.
X509Ptr certificateFromFile(const std::string& path);

// The device's anchors. Roots added to the device are kept as DER files in its data folder, so
// they stay trusted across runs, like a root added to a simulator.
class DeviceAnchors {
public:
    // The folder holding added roots: "<user data dir>/tessaro/device/TrustedRoots" unless set.
    static std::string folder();
    static void setFolder(const std::string& folder);
    // Adds a root (PEM or DER file) to the device; nullopt when done, or why not.
    static std::optional<std::string> addRootCertificate(const std::string& path);
    // The store to evaluate against (system store plus added roots); thread-safe.
    static std::shared_ptr<X509_STORE> store();
};

enum class TrustPolicy { SSLServer, BasicX509 };

// The outcome of one evaluation.
struct TrustEvaluation {
    bool trusted = false;
    int x509Error = 0;                  // X509_V_OK when trusted
    std::vector<DerBytes> chain;        // the evaluated chain, server certificate first
};

// A server's certificate chain as it came in the handshake, with the host it was asked for.
class ServerTrust {
public:
    ServerTrust(X509* leaf, STACK_OF(X509) * presented, std::string host);

    const std::string& host() const { return host_; }
    X509* leaf() const { return leaf_.get(); }
    // Evaluates against the device's anchors, or only the given ones when `anchors` is set
    // (any of them may stand for the chain's root).
    TrustEvaluation evaluate(TrustPolicy policy, const std::vector<X509*>* anchors = nullptr) const;

private:
    X509Ptr leaf_;
    X509StackPtr presented_;
    std::string host_;
};

// What a client presents when a server asks for a certificate: an identity and its chain.
struct ClientCredential {
    X509Ptr certificate;
    EvpPkeyPtr privateKey;
    std::vector<X509Ptr> chain;
    // Tells credentials apart (connections made with one are not reused with another).
    std::string fingerprint;
};

// Imports the first identity of PKCS#12 bytes; nullopt when the data are damaged or the
// passphrase is wrong.
std::shared_ptr<const ClientCredential> importPkcs12(const std::vector<uint8_t>& data, const std::string& passphrase);

// The URL-loading error code for a failed evaluation (X509_V_ERR_*).
int urlErrorForX509Error(int x509Error);

}  // namespace platform::http
