// Certificates made at test time: a test CA and a localhost server certificate it signed, a
// self-signed and an expired server certificate, and a client CA with a client identity
// (also as PKCS#12).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/http/OpenSslPtr.h"

namespace tsrtest {

struct TestIdentity {
    platform::http::X509Ptr certificate;
    platform::http::EvpPkeyPtr key;
};

struct TestPki {
    TestIdentity ca;          // the test CA (a root)
    TestIdentity server;      // CN=localhost, SAN localhost and 127.0.0.1, signed by ca
    TestIdentity selfSigned;  // localhost, signed by itself
    TestIdentity expired;     // localhost, signed by ca, no longer valid
    TestIdentity clientCa;    // issues client certificates
    TestIdentity client;      // signed by clientCa
    std::vector<uint8_t> clientPkcs12;  // client identity + clientCa, passphrase "secret"

    // Made once per process (key generation is the slow part).
    static const TestPki& shared();
};

std::vector<uint8_t> derOf(X509* cert);
void writeDer(X509* cert, const std::string& path);
void writePem(X509* cert, const std::string& path);

}  // namespace tsrtest
