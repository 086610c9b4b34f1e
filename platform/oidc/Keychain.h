// The device's keychain for sign-in tokens: the desktop's secret service (libsecret) when the
// device asks for it and one runs, otherwise a file in the data container that only the user can
// read. Never the user defaults, never a log line.
#pragma once
#include <optional>
#include <string>

namespace platform::oidc {

class Keychain {
public:
    // Whether to try the secret service first (the desktop device does; the simulated one keeps
    // to its data container).
    static void setUseSecretService(bool use);

    static bool save(const std::string& service, const std::string& account, const std::string& secret);
    static std::optional<std::string> load(const std::string& service, const std::string& account);
    static void remove(const std::string& service, const std::string& account);

    // The file used when no secret service is.
    static std::string filePath();
};

}  // namespace platform::oidc
