// What the user answered, or will answer, when the app asks for a protected service
// ("photos", "camera", "location", "notifications"). Process-wide, set by tests and the runner.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class AuthorizationStatus { NotDetermined, Granted, Denied };

class Authorization {
public:
    static AuthorizationStatus status(const std::string& service);
    static void authorize(const std::string& service, AuthorizationStatus status);
    // The simulated user's answer to a request: an undetermined service is granted and remembered.
    static AuthorizationStatus request(const std::string& service);
    // Forgets every answer (back to not determined).
    static void reset();

    // "granted", "denied", "notDetermined".
    static std::optional<AuthorizationStatus> statusFromName(std::string_view name);
    static const char* nameOfStatus(AuthorizationStatus status);
};

}  // namespace platform
