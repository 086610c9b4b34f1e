// The HTTP plug-in's server-trust settings for one mode ("default", "legacy", "nocheck",
// "pinned"), and the pinned certificates read from the app's www/certificates.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/http/Trust.h"

class HttpSecurityPolicy {
public:
    enum class PinningMode { None, Certificate };
    using PinnedSet = std::vector<platform::http::DerBytes>;

    // The settings of a mode; nullptr for a name that is not a mode.
    static std::shared_ptr<const HttpSecurityPolicy> policyForMode(const std::string& mode);
    // Every "*.cer" file of www/certificates as DER, read the first time it is asked for.
    static std::shared_ptr<const PinnedSet> pinnedCertificates();

    // Whether to trust the server's chain for the host.
    bool evaluateServerTrust(const platform::http::ServerTrust& trust, const std::string& host) const;

    const std::string& mode() const { return mode_; }
    PinningMode pinningMode() const { return pinning_; }
    bool allowInvalidCertificates() const { return allowInvalid_; }
    bool validatesDomainName() const { return validatesDomainName_; }

private:
    std::string mode_;
    PinningMode pinning_ = PinningMode::None;
    bool allowInvalid_ = false;
    bool validatesDomainName_ = true;
    std::shared_ptr<const PinnedSet> pinned_;
};
