// The HTTP plug-in: requests from native code with per-request encodings, redirects and timeouts,
// file uploads and downloads, abort by request id, and the server-trust and client-certificate
// modes the page sets for all later requests.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "HttpSecurityPolicy.h"
#include "TSRPlugin.h"
#include "platform/http/HttpSession.h"

class TessaroHttpPlugin : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(TessaroHttpPlugin)
    TessaroHttpPlugin();

    void pluginInitialize() override;

    // ---- actions ----
    void post(const TSRInvokedUrlCommand& command) { executeRequestWithData(command, "POST"); }
    void put(const TSRInvokedUrlCommand& command) { executeRequestWithData(command, "PUT"); }
    void patch(const TSRInvokedUrlCommand& command) { executeRequestWithData(command, "PATCH"); }
    void get(const TSRInvokedUrlCommand& command) { executeRequestWithoutData(command, "GET"); }
    void delete_(const TSRInvokedUrlCommand& command) { executeRequestWithoutData(command, "DELETE"); }
    void head(const TSRInvokedUrlCommand& command) { executeRequestWithoutData(command, "HEAD"); }
    void options(const TSRInvokedUrlCommand& command) { executeRequestWithoutData(command, "OPTIONS"); }
    void uploadFiles(const TSRInvokedUrlCommand& command);
    void downloadFile(const TSRInvokedUrlCommand& command);
    void setServerTrustMode(const TSRInvokedUrlCommand& command);
    void setClientAuthMode(const TSRInvokedUrlCommand& command);
    void abort(const TSRInvokedUrlCommand& command);

    std::shared_ptr<const HttpSecurityPolicy> securityPolicy() const;
    std::shared_ptr<const platform::http::ClientCredential> x509Credential() const;
    size_t runningRequests() const { return reqDict_.size(); }

    // "status" for a transport error's URL-loading code.
    static int getStatusCode(const platform::http::HttpError& error);
    // Header names lower-cased; of names equal but for case, one value survives.
    static Json copyHeaderFields(const platform::http::HeaderList& headers);

private:
    using Manager = std::shared_ptr<platform::http::HttpSession>;
    // The trust settings and client credential, read by challenge hooks on the network thread.
    struct AuthState {
        mutable std::mutex mutex;
        std::shared_ptr<const HttpSecurityPolicy> policy;
        std::shared_ptr<const platform::http::ClientCredential> credential;
    };

    void executeRequestWithoutData(const TSRInvokedUrlCommand& command, const std::string& method);
    void executeRequestWithData(const TSRInvokedUrlCommand& command, const std::string& method);

    void setRequestSerializer(const std::string& name, const Manager& manager);
    void setRequestHeaders(const Json& headers, const Manager& manager);
    void setTimeout(double seconds, const Manager& manager);
    void setRedirect(bool follow, const Manager& manager);
    void setResponseSerializer(const std::string& responseType, const Manager& manager);
    // Headers, timeout and redirect rule: what every request action sets.
    void setTransferOptions(const Json& headers, double timeout, bool follow, const Manager& manager);
    // Makes one request: `configure` sets the session up, then `start` makes the task while the
    // network activity indicator shows (a null task: `start` has answered the page itself). A
    // request that cannot be made answers the page with status -1 and takes the indicator back.
    void makeRequest(const TSRInvokedUrlCommand& command, const Json& reqId, const std::function<void()>& configure,
                     const std::function<std::shared_ptr<platform::http::HttpTask>()>& start);
    void setupAuthChallengeBlock(const Manager& manager);

    void addRequest(const Json& reqId, const std::shared_ptr<platform::http::HttpTask>& task);
    void removeRequest(const Json& reqId);

    static void handleSuccess(Json& result, const platform::http::HttpResponse* response, const Json* data);
    static void handleError(Json& result, const platform::http::HttpResponse* response,
                            const platform::http::HttpError& error);
    void handleException(const platform::http::RequestError& exception, const TSRInvokedUrlCommand& command);

    // The callbacks of the method actions: send the result, stop the activity, end the session
    // when `endSession`.
    platform::http::HttpSession::Success successHandler(const TSRInvokedUrlCommand& command, const Json& reqId,
                                                        const Manager& manager, bool withBody, bool endSession);
    platform::http::HttpSession::Failure failureHandler(const TSRInvokedUrlCommand& command, const Json& reqId,
                                                        const Manager& manager, bool endSession);
    void send(TSRCommandStatus status, Json message, const TSRInvokedUrlCommand& command);

    std::shared_ptr<AuthState> auth_ = std::make_shared<AuthState>();
    std::map<std::string, std::shared_ptr<platform::http::HttpTask>> reqDict_;
};
