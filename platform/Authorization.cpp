/*
 * Keeps one process-wide table of answers by service name, with a single mutex around each access.
 * A service without an entry counts as not determined. A request turns that into a grant which
 * later status calls return, while an answer already granted or denied stands.
 */
#include "platform/Authorization.h"

#include <map>
#include <mutex>

namespace platform {
namespace {
std::mutex mutex;
std::map<std::string, AuthorizationStatus>& answers() {
    static std::map<std::string, AuthorizationStatus> map;
    return map;
}
}  // namespace

AuthorizationStatus Authorization::status(const std::string& service) {
    std::lock_guard lock(mutex);
    // Looked up with find, since operator[] would add an entry just for asking.
    auto it = answers().find(service);
    return it == answers().end() ? AuthorizationStatus::NotDetermined : it->second;
}

void Authorization::authorize(const std::string& service, AuthorizationStatus status) {
    std::lock_guard lock(mutex);
    answers()[service] = status;
}

AuthorizationStatus Authorization::request(const std::string& service) {
    std::lock_guard lock(mutex);
    // A missing service is inserted with the enum's zero value, which must therefore stay
    // NotDetermined: "camera" without an entry becomes Granted, but one set to Denied stays
    // Denied.
    auto& answer = answers()[service];
    if (answer == AuthorizationStatus::NotDetermined) answer = AuthorizationStatus::Granted;
    return answer;
}

void Authorization::reset() {
    std::lock_guard lock(mutex);
    answers().clear();
}

std::optional<AuthorizationStatus> Authorization::statusFromName(std::string_view name) {
    if (name == "granted") return AuthorizationStatus::Granted;
    if (name == "denied") return AuthorizationStatus::Denied;
    if (name == "notDetermined") return AuthorizationStatus::NotDetermined;
    return std::nullopt;
}

const char* Authorization::nameOfStatus(AuthorizationStatus status) {
    switch (status) {
        case AuthorizationStatus::Granted: return "granted";
        case AuthorizationStatus::Denied: return "denied";
        case AuthorizationStatus::NotDetermined: return "notDetermined";
    }
    return "notDetermined";
}

}  // namespace platform
