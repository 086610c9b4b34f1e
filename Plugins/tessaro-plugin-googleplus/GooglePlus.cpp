/*
 * Lets the page sign a user in through the shared Google client and get the account back as one
 * JSON result. A login or silent login first runs configure, which stores the callback id and
 * fills the client, then starts the client; the outcome comes back later through didSignInForUser,
 * which answers on the stored id. In between, the client may have this object present its page,
 * which sets isSigningIn_, and a redirect is passed on from the open-URL notification only while
 * that flag is set. Logout and disconnect skip configure and answer at once on their own command.
 */
#include "GooglePlus.h"

#include "TSRPluginClassRegistry.h"
#include "TSRViewController.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

TSR_REGISTER_PLUGIN(GooglePlus)

using platform::oidc::GoogleSignIn;

GooglePlus::GooglePlus() {
    registerAction("isAvailable", &GooglePlus::isAvailable);
    registerAction("login", &GooglePlus::login);
    registerAction("trySilentLogin", &GooglePlus::trySilentLogin);
    registerAction("logout", &GooglePlus::logout);
    registerAction("disconnect", &GooglePlus::disconnect);
    registerAction("share_unused", [](const TSRInvokedUrlCommand&) {});
}

void GooglePlus::pluginInitialize() { platform::log("GooglePlus pluginInitizalize"); }

void GooglePlus::handleOpenURL(const platform::Notification&) {}

void GooglePlus::handleOpenURLWithApplicationSourceAndAnnotation(const platform::Notification& notification) {
    // The pointer form of any_cast gives null instead of throwing when the notification carries
    // something other than Json. The object and its "url" are then checked before the text is
    // read.
    const Json* info = std::any_cast<Json>(&notification.object);
    if (!info || !info->is_object() || !info->value("url", Json()).is_string()) return;
    const std::string text = (*info)["url"].get<std::string>();
    const std::string scheme = text.substr(0, text.find(':'));
    auto reversed = getreversedClientId();
    // A redirect counts only when its scheme equals the app's reversed client id and a sign-in
    // page has been presented; other URLs the app is opened with are left alone.
    if (!reversed || scheme != *reversed || !isSigningIn_) return;
    // Cleared before the hand-over, so the same URL delivered twice reaches the client once.
    isSigningIn_ = false;
    if (auto url = platform::Url::parse(text)) GoogleSignIn::sharedInstance().handleURL(*url);
}

std::optional<std::string> GooglePlus::getreversedClientId() {
    auto bundle = platform::Bundle::mainBundle();
    const Json types = bundle ? bundle->objectForInfoDictionaryKey("CFBundleURLTypes") : Json();
    if (!types.is_array()) return std::nullopt;
    for (const auto& entry : types) {
        if (!entry.is_object() || entry.value("CFBundleURLName", Json()) != "REVERSED_CLIENT_ID") continue;
        const Json schemes = entry.value("CFBundleURLSchemes", Json());
        if (!schemes.is_array()) continue;
        // An empty list or a first entry that is not a text cannot name the client.
        if (schemes.empty() || !schemes[0].is_string()) continue;
        return schemes[0].get<std::string>();
    }
    return std::nullopt;
}

std::string GooglePlus::reverseUrlScheme(const std::string& scheme) { return GoogleSignIn::reverseDotted(scheme); }

bool GooglePlus::configure(const TSRInvokedUrlCommand& command) {
    callbackId_ = command.callbackId().value_or("");
    const Json options = command.argumentAtIndex(0, Json::object(), TSRJsonKind::Dictionary);
    auto reversed = getreversedClientId();
    if (!reversed) {
        sendResult(TSRPluginResult::resultWithStatusMessageAsString(
                       TSRCommandStatus_ERROR, "Could not find REVERSED_CLIENT_ID url scheme in app .plist"),
                   callbackId_);
        return false;
    }
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = options.find(key);
        return it != options.end() && it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
    };
    auto& client = GoogleSignIn::sharedInstance();
    // The client id is the registered scheme with its dotted parts reversed: "com.example.abc"
    // becomes "abc.example.com".
    client.clientID = reverseUrlScheme(*reversed);
    client.loginHint = text("loginHint");
    const Json offline = options.value("offline", Json(false));
    // Needs both a text webClientId and a JSON true; the text "true" for offline does not count.
    if (text("webClientId") && offline.is_boolean() && offline.get<bool>()) client.serverClientID = text("webClientId");
    if (auto domain = text("hostedDomain")) client.hostedDomain = domain;
    client.presentingViewController = viewController();
    // shared_from_this needs the plugin to be owned by a shared_ptr already, so configure cannot
    // run from the constructor.
    client.delegate = std::static_pointer_cast<GooglePlus>(shared_from_this());
    // Without a scopes text the client's list stays as it is. "email profile" has its space at 5:
    // the loop adds "email" and sets from to 6, and the line after the loop adds "profile".
    if (auto scopes = text("scopes")) {
        client.scopes.clear();
        size_t from = 0;
        for (size_t space; (space = scopes->find(' ', from)) != std::string::npos; from = space + 1)
            client.scopes.push_back(scopes->substr(from, space - from));
        client.scopes.push_back(scopes->substr(from));
    }
    return true;
}

void GooglePlus::isAvailable(const TSRInvokedUrlCommand& command) {
    sendResult(TSRPluginResult::resultWithStatusMessageAsBool(TSRCommandStatus_OK, true), command.callbackId());
}

void GooglePlus::login(const TSRInvokedUrlCommand& command) {
    if (configure(command)) GoogleSignIn::sharedInstance().signIn();
}

void GooglePlus::trySilentLogin(const TSRInvokedUrlCommand& command) {
    if (configure(command)) GoogleSignIn::sharedInstance().restorePreviousSignIn();
}

void GooglePlus::logout(const TSRInvokedUrlCommand& command) {
    GoogleSignIn::sharedInstance().signOut();
    sendResult(TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_OK, "logged out"), command.callbackId());
}

void GooglePlus::disconnect(const TSRInvokedUrlCommand& command) {
    GoogleSignIn::sharedInstance().disconnect();
    sendResult(TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_OK, "disconnected"), command.callbackId());
}

void GooglePlus::didSignInForUser(const platform::oidc::GoogleUser* user, const platform::oidc::OidcError* error) {
    isSigningIn_ = false;
    // A missing user without an error also counts as a failure, so user is not null below.
    if (error || !user) {
        sendResult(TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_ERROR,
                                                                   error ? error->description : "Sign-in failed"),
                   callbackId_);
        return;
    }
    // A missing name or picture reaches the page as JSON null, while a missing serverAuthCode
    // becomes an empty text.
    auto orNull = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(); };
    Json result = {{"email", user->email},
                   {"idToken", user->idToken},
                   {"serverAuthCode", user->serverAuthCode.value_or("")},
                   {"accessToken", user->accessToken},
                   {"refreshToken", user->refreshToken},
                   {"userId", user->userId},
                   {"displayName", orNull(user->name)},
                   {"givenName", orNull(user->givenName)},
                   {"familyName", orNull(user->familyName)},
                   {"imageUrl", orNull(user->imageUrlWithDimension(120))}};
    sendResult(TSRPluginResult::resultWithStatusMessageAsDictionary(TSRCommandStatus_OK, result), callbackId_);
}

void GooglePlus::presentViewController(const std::shared_ptr<platform::ViewController>& controller) {
    isSigningIn_ = true;
    if (auto vc = viewController()) vc->presentViewController(controller, true);
}

// Dismisses whatever the plugin's view controller is presenting, not the controller passed in, and
// does nothing when nothing is presented.
void GooglePlus::dismissViewController(const std::shared_ptr<platform::ViewController>&) {
    if (auto vc = viewController())
        if (vc->presentedViewController()) vc->dismissViewController(true);
}
