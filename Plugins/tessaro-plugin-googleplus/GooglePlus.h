// Google sign-in for the page: configures the shared sign-in client from the page's options and the
// app's REVERSED_CLIENT_ID URL type, starts an interactive or silent sign-in, and answers the
// outcome as one result. The provider's redirect reaches the client through the open-URL path.
#pragma once
#include <optional>
#include <string>

#include "TSRPlugin.h"
#include "platform/oidc/GoogleSignIn.h"

class GooglePlus : public TSRPlugin, public platform::oidc::GoogleSignInDelegate {
public:
    TSR_PLUGIN_CLASS(GooglePlus)
    GooglePlus();

    void pluginInitialize() override;
    void handleOpenURL(const platform::Notification& notification) override;
    void handleOpenURLWithApplicationSourceAndAnnotation(const platform::Notification& notification) override;

    // The first scheme of the Info.plist URL type named "REVERSED_CLIENT_ID", or none.
    static std::optional<std::string> getreversedClientId();
    // "a.b.c" -> "c.b.a".
    static std::string reverseUrlScheme(const std::string& scheme);

    void didSignInForUser(const platform::oidc::GoogleUser* user, const platform::oidc::OidcError* error) override;
    void presentViewController(const std::shared_ptr<platform::ViewController>& controller) override;
    void dismissViewController(const std::shared_ptr<platform::ViewController>& controller) override;

    bool isSigningIn() const { return isSigningIn_; }

private:
    void isAvailable(const TSRInvokedUrlCommand& command);
    void login(const TSRInvokedUrlCommand& command);
    void trySilentLogin(const TSRInvokedUrlCommand& command);
    void logout(const TSRInvokedUrlCommand& command);
    void disconnect(const TSRInvokedUrlCommand& command);
    // Stores the callback id and configures the shared client; false (after the error result) when
    // the app registers no reversed client id.
    bool configure(const TSRInvokedUrlCommand& command);

    std::string callbackId_;
    bool isSigningIn_ = false;
};
