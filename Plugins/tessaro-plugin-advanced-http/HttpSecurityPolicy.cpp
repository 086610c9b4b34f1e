/*
 * Turns a mode name into a fixed group of trust settings and uses it to accept or refuse a
 * server's certificate chain. policyForMode fills a policy and attaches the process-wide pinned
 * set, which pinnedCertificates reads from the app bundle; evaluateServerTrust then applies those
 * settings to a chain. A policy is handed out as const, so requests can share one while the
 * plug-in switches to another.
 */
#include "HttpSecurityPolicy.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/Bundle.h"
#include "platform/Log.h"

using namespace platform::http;
namespace fs = std::filesystem;

// The first caller reads the folder while others wait in call_once, so files added later are not
// seen. Without a bundle or a folder the set is empty, not null.
std::shared_ptr<const HttpSecurityPolicy::PinnedSet> HttpSecurityPolicy::pinnedCertificates() {
    static std::once_flag once;
    static std::shared_ptr<const PinnedSet> set;
    std::call_once(once, [] {
        auto certificates = std::make_shared<PinnedSet>();
        auto bundle = platform::Bundle::mainBundle();
        std::error_code ec;
        fs::path folder = bundle ? fs::path(bundle->bundlePath()) / "www" / "certificates" : fs::path();
        std::vector<fs::path> files;
        if (!folder.empty())
            for (const auto& entry : fs::directory_iterator(folder, ec))
                if (entry.path().extension() == ".cer") files.push_back(entry.path());
        // Directory order is unspecified; sorting keeps the order of the set the same from run to
        // run.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            DerBytes der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!certificateFromDER(der)) {
                TSRLog("Pinned certificate %s is not a DER-encoded certificate; it is left out", file.c_str());
                continue;
            }
            certificates->push_back(std::move(der));
        }
        set = std::move(certificates);
    });
    return set;
}

std::shared_ptr<const HttpSecurityPolicy> HttpSecurityPolicy::policyForMode(const std::string& mode) {
    auto policy = std::make_shared<HttpSecurityPolicy>();
    policy->mode_ = mode;
    policy->pinned_ = pinnedCertificates();
    if (mode == "default" || mode == "legacy") {
        // Pinning none, invalid chains refused, host name checked: the defaults above.
    } else if (mode == "nocheck") {
        policy->allowInvalid_ = true;
        policy->validatesDomainName_ = false;
    } else if (mode == "pinned") {
        policy->pinning_ = PinningMode::Certificate;
    } else {
        // Null lets the caller keep the policy it already has.
        return nullptr;
    }
    return policy;
}

bool HttpSecurityPolicy::evaluateServerTrust(const ServerTrust& trust, const std::string& host) const {
    (void)host;  // the trust was made for the request's host
    TrustPolicy policy = validatesDomainName_ ? TrustPolicy::SSLServer : TrustPolicy::BasicX509;
    if (pinning_ == PinningMode::None) {
        if (allowInvalid_) return true;
        return trust.evaluate(policy).trusted;
    }
    // Pinning comes on top of the ordinary evaluation: a chain that fails it is refused before the
    // pins are looked at.
    if (!trust.evaluate(policy).trusted) return false;
    // anchors holds raw pointers, so owned must keep the certificates alive until the second
    // evaluation is over.
    std::vector<X509Ptr> owned;
    std::vector<X509*> anchors;
    for (const auto& der : *pinned_) {
        if (X509Ptr cert = certificateFromDER(der)) {
            anchors.push_back(cert.get());
            owned.push_back(std::move(cert));
        }
    }
    TrustEvaluation pinnedEvaluation = trust.evaluate(policy, &anchors);
    if (!pinnedEvaluation.trusted) return false;
    // From the root end toward the server's own certificate.
    for (auto it = pinnedEvaluation.chain.rbegin(); it != pinnedEvaluation.chain.rend(); ++it)
        if (std::find(pinned_->begin(), pinned_->end(), *it) != pinned_->end()) return true;
    // Reached when no certificate of the chain equals a pinned one byte for byte; an empty pinned
    // set therefore refuses every server.
    return false;
}
