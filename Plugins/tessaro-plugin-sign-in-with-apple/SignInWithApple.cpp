/*
 * Runs an Apple ID authorisation for the page and turns its outcome into JSON. `signin` checks the
 * system version, converts the requested scopes and starts a controller with this plugin as its
 * delegate. The answer comes later through one of the two `didComplete` methods, so the callback
 * id and the controller are kept as members until then. Both outcomes use dictionaries with fixed
 * keys, where missing text becomes an empty string.
 */
#include "SignInWithApple.h"

#include <cstdlib>

#include "TSRPluginClassRegistry.h"
#include "platform/Device.h"
#include "platform/Log.h"

TSR_REGISTER_PLUGIN(SignInWithApple)

using namespace platform::oidc;

namespace {

// Whether the device's system is at least major.minor (the profile's "17.0", "12.4.1", ...).
bool systemAtLeast(int major, int minor) {
    // With no current device the version is empty and reads as 0.0, so any real minimum is
    // refused.
    const std::string version = platform::Device::hasCurrent() ? platform::Device::current().profile().systemVersion : "";
    char* end = nullptr;
    const long m = std::strtol(version.c_str(), &end, 10);
    // `end` stands on the first character after the major number. "12.4.1" gives 12 and 4, and
    // "17" without a dot gives 17 and 0. The minor number counts only when the majors are equal.
    const long n = end && *end == '.' ? std::strtol(end + 1, nullptr, 10) : 0;
    return m > major || (m == major && n >= minor);
}

// All six keys are present whatever parts the name has, so the page can read each without testing
// for it.
Json nameComponents(const PersonName& name) {
    auto text = [](const std::optional<std::string>& v) { return v.value_or(""); };
    return {{"namePrefix", text(name.namePrefix)}, {"givenName", text(name.givenName)},
            {"middleName", text(name.middleName)}, {"familyName", text(name.familyName)},
            {"nameSuffix", text(name.nameSuffix)}, {"nickname", text(name.nickname)}};
}

}  // namespace

SignInWithApple::SignInWithApple() { registerAction("signin", &SignInWithApple::signin); }

void SignInWithApple::pluginInitialize() { platform::log("SignInWithApple initialize"); }

// The page names scopes by number, 0 for the full name and 1 for the email; anything else yields
// nullopt rather than an error.
std::optional<AppleScope> SignInWithApple::convertScope(const Json& scope) {
    if (!scope.is_number()) return std::nullopt;
    switch (scope.get<long long>()) {
        case 0: return AppleScope::FullName;
        case 1: return AppleScope::Email;
        default: return std::nullopt;
    }
}

// Entries that are not known scopes are dropped and the rest keep their order: [1, 7, "x", 0]
// becomes Email, FullName. A value that is not an array gives an empty list.
std::vector<AppleScope> SignInWithApple::convertScopes(const Json& scopes) {
    std::vector<AppleScope> out;
    if (!scopes.is_array()) return out;
    for (const auto& s : scopes)
        if (auto scope = convertScope(s)) out.push_back(*scope);
    return out;
}

Json SignInWithApple::credentialDictionary(const AppleIdCredential& credential) {
    // Without a name, `fullName` stays an empty object. With one, it holds the six parts and a
    // nested `phoneticRepresentation`, itself an empty object when there is no phonetic name.
    Json fullName = Json::object();
    if (credential.fullName) {
        Json phonetic = credential.fullName->phoneticRepresentation ? nameComponents(*credential.fullName->phoneticRepresentation)
                                                                   : Json::object();
        fullName = nameComponents(*credential.fullName);
        fullName["phoneticRepresentation"] = std::move(phonetic);
    }
    return {{"user", credential.user},
            {"state", credential.state.value_or("")},
            {"fullName", std::move(fullName)},
            {"email", credential.email.value_or("")},
            {"identityToken", credential.identityToken},
            {"authorizationCode", credential.authorizationCode}};
}

// The code travels as text: 1001 becomes "1001", and 0 becomes an empty string.
Json SignInWithApple::errorDictionary(const AuthorizationError& error) {
    return {{"error", "ASAUTHORIZATION_ERROR"},
            {"code", error.code == 0 ? std::string() : std::to_string(error.code)},
            {"localizedDescription", error.localizedDescription},
            {"localizedFailureReason", error.localizedFailureReason}};
}

void SignInWithApple::signin(const TSRInvokedUrlCommand& command) {
    const Json options = command.argumentAtIndex(0, Json::object(), TSRJsonKind::Dictionary);
    platform::log("SignInWithApple signin()");
    // The refusal carries the same four keys as `errorDictionary`, so the page handles one failure
    // shape; "PLUGIN_ERROR" tells it apart from a failure of the authorisation itself.
    if (!systemAtLeast(13, 0)) {
        platform::log("SignInWithApple signin() ignored because your iOS version < 13");
        sendResult(TSRPluginResult::resultWithStatusMessageAsDictionary(
                       TSRCommandStatus_ERROR,
                       {{"error", "PLUGIN_ERROR"}, {"code", ""}, {"localizedDescription", ""}, {"localizedFailureReason", ""}}),
                   command.callbackId());
        return;
    }
    // Stored before the request starts, because the delegate methods receive no command and answer
    // through this member.
    callbackId_ = command.callbackId().value_or("");
    std::vector<AppleScope> scopes;
    // Without "requestedScopes" the list stays empty and the request is still made.
    if (auto it = options.find("requestedScopes"); it != options.end()) scopes = convertScopes(*it);
    controller_ = std::make_shared<AppleAuthorizationController>(std::move(scopes));
    // `shared_from_this` yields the plugin base type, which is not an
    // `AppleAuthorizationDelegate`; the cast back to this class makes the conversion to the
    // delegate interface possible.
    controller_->delegate = std::static_pointer_cast<SignInWithApple>(shared_from_this());
    controller_->performRequests();
}

// The controller has done its work once an outcome arrives, so it is released here and in
// `didCompleteWithError`; the next `signin` makes a new one.
void SignInWithApple::didCompleteWithAuthorization(const AppleIdCredential& credential) {
    controller_.reset();
    sendResult(TSRPluginResult::resultWithStatusMessageAsDictionary(TSRCommandStatus_OK, credentialDictionary(credential)),
               callbackId_);
}

void SignInWithApple::didCompleteWithError(const AuthorizationError& error) {
    controller_.reset();
    platform::log(" error => " + error.localizedDescription + " ");
    sendResult(TSRPluginResult::resultWithStatusMessageAsDictionary(TSRCommandStatus_ERROR, errorDictionary(error)), callbackId_);
}
