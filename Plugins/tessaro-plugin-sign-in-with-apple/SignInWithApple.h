// Sign in with an Apple ID for the page: one authorisation request for the scopes the page names,
// answered as one dictionary (the credential, or the failure).
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "TSRPlugin.h"
#include "platform/oidc/AppleAuthorization.h"

class SignInWithApple : public TSRPlugin, public platform::oidc::AppleAuthorizationDelegate {
public:
    TSR_PLUGIN_CLASS(SignInWithApple)
    SignInWithApple();

    void pluginInitialize() override;

    static std::vector<platform::oidc::AppleScope> convertScopes(const Json& scopes);
    static std::optional<platform::oidc::AppleScope> convertScope(const Json& scope);
    // The six-key success dictionary and the four-key failure dictionary.
    static Json credentialDictionary(const platform::oidc::AppleIdCredential& credential);
    static Json errorDictionary(const platform::oidc::AuthorizationError& error);

    void didCompleteWithAuthorization(const platform::oidc::AppleIdCredential& credential) override;
    void didCompleteWithError(const platform::oidc::AuthorizationError& error) override;

private:
    void signin(const TSRInvokedUrlCommand& command);

    std::string callbackId_;
    std::shared_ptr<platform::oidc::AppleAuthorizationController> controller_;
};
