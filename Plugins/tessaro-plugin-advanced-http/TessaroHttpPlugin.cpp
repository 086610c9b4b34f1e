/*
 * Carries out the page's HTTP actions: each reads its arguments by index, creates its own session
 * and passes a configure step and a start step to makeRequest. The started task is kept in
 * reqDict_ under the page's request id, so that abort can find it, until a success or failure
 * handler removes it and sends the result. Trust policy and client credential live in auth_ behind
 * its mutex, shared with the challenge hooks of the sessions. Each request that starts the
 * activity indicator must stop it once, on whichever path it ends.
 */
#include "TessaroHttpPlugin.h"

#include <filesystem>

#include "NetworkActivityIndicator.h"
#include "RequestSerializers.h"
#include "ResponseSerializers.h"
#include "TSRCommandDelegate.h"
#include "TSRFile.h"
#include "TSRPluginClassRegistry.h"
#include "platform/AppContainer.h"
#include "platform/AppSandbox.h"
#include "platform/Base64.h"
#include "platform/Log.h"
#include "platform/http/FileSink.h"

using namespace platform::http;
namespace fs = std::filesystem;

TSR_REGISTER_PLUGIN(TessaroHttpPlugin)

namespace {
NetworkActivityIndicator& indicator() { return NetworkActivityIndicator::sharedActivityIndicator(); }

constexpr const char* kFeature = "the HTTP plug-in";

// addRequest, removeRequest and abort must all build the key here, or an id would not find its own
// task.
std::string keyOf(const Json& reqId) { return tsrDumpCompact(reqId); }

// Downloads are read in large pieces: each piece is one write into the file.
constexpr long kDownloadBufferSize = 512 * 1024;
}  // namespace

TessaroHttpPlugin::TessaroHttpPlugin() {
    registerAction("post", &TessaroHttpPlugin::post);
    registerAction("put", &TessaroHttpPlugin::put);
    registerAction("patch", &TessaroHttpPlugin::patch);
    registerAction("get", &TessaroHttpPlugin::get);
    // The method has a trailing underscore because delete is a C++ keyword; the page still uses
    // the plain name.
    registerAction("delete", &TessaroHttpPlugin::delete_);
    registerAction("head", &TessaroHttpPlugin::head);
    registerAction("options", &TessaroHttpPlugin::options);
    registerAction("uploadFiles", &TessaroHttpPlugin::uploadFiles);
    registerAction("downloadFile", &TessaroHttpPlugin::downloadFile);
    registerAction("setServerTrustMode", &TessaroHttpPlugin::setServerTrustMode);
    registerAction("setClientAuthMode", &TessaroHttpPlugin::setClientAuthMode);
    registerAction("abort", &TessaroHttpPlugin::abort);
}

void TessaroHttpPlugin::pluginInitialize() {
    std::lock_guard lock(auth_->mutex);
    // Until the page calls setServerTrustMode, requests run under the "default" mode.
    auth_->policy = HttpSecurityPolicy::policyForMode("default");
    reqDict_.clear();
}

// Copies the pointer under the lock; the caller's policy stays valid even if setServerTrustMode
// replaces it meanwhile.
std::shared_ptr<const HttpSecurityPolicy> TessaroHttpPlugin::securityPolicy() const {
    std::lock_guard lock(auth_->mutex);
    return auth_->policy;
}

std::shared_ptr<const ClientCredential> TessaroHttpPlugin::x509Credential() const {
    std::lock_guard lock(auth_->mutex);
    return auth_->credential;
}

// ---- session settings ----

void TessaroHttpPlugin::setRequestSerializer(const std::string& name, const Manager& manager) {
    // Replaces the whole serializer, so it has to run before setRequestHeaders and setTimeout,
    // which store their values in it. Names without a branch of their own, such as "default" and
    // "multipart", get the plain RequestEncoder.
    if (name == "json") manager->requestSerializer = std::make_shared<JsonRequestEncoder>();
    else if (name == "utf8") manager->requestSerializer = TextRequestSerializer::serializer();
    else if (name == "raw") manager->requestSerializer = BinaryRequestSerializer::serializer();
    else manager->requestSerializer = std::make_shared<RequestEncoder>();
}

// Null means no extra headers. Values are not converted: {"X-Count": 3} throws, and makeRequest
// turns that into an error result without starting the request.
void TessaroHttpPlugin::setRequestHeaders(const Json& headers, const Manager& manager) {
    if (headers.is_null()) return;
    if (!headers.is_object()) throw RequestError("headers must be a dictionary of strings");
    for (const auto& [name, value] : headers.items()) {
        if (!value.is_string()) throw RequestError("value of header \"" + name + "\" is not a string");
        manager->requestSerializer->setValueForHTTPHeaderField(value.get<std::string>(), name);
    }
}

void TessaroHttpPlugin::setTimeout(double seconds, const Manager& manager) {
    manager->requestSerializer->setTimeoutInterval(seconds);
}

void TessaroHttpPlugin::setRedirect(bool follow, const Manager& manager) {
    // The hook outlives this call, so follow is captured by value. Returning nullopt turns the
    // proposed request down.
    manager->redirectHook = [follow](const HttpResponse&, const HttpRequest& proposed) -> std::optional<HttpRequest> {
        if (follow) return proposed;
        return std::nullopt;
    };
}

void TessaroHttpPlugin::setResponseSerializer(const std::string& responseType, const Manager& manager) {
    // "json" is delivered as text too; it is not parsed here. Any type other than these two gives
    // Base64.
    if (responseType == "text" || responseType == "json") manager->responseSerializer = TextResponseSerializer::serializer();
    else manager->responseSerializer = BinaryResponseSerializer::serializer();
}

void TessaroHttpPlugin::setupAuthChallengeBlock(const Manager& manager) {
    // The hook captures this pointer instead of the plug-in, so it reaches the settings without
    // keeping the plug-in alive.
    auto auth = auth_;
    {
        std::lock_guard lock(auth->mutex);
        // Names the group after the settings in force now, for example "trust=pinned;client=" when
        // no credential is set. A session set up after a change of mode or certificate therefore
        // gets a different name.
        manager->connectionGroup = "trust=" + (auth->policy ? auth->policy->mode() : std::string("default")) +
                                   ";client=" + (auth->credential ? auth->credential->fingerprint : std::string());
    }
    // Reads the settings current when the challenge arrives.
    manager->challengeHook = [auth](const Challenge& challenge) {
        std::shared_ptr<const HttpSecurityPolicy> policy;
        std::shared_ptr<const ClientCredential> credential;
        {
            // The lock covers only the two pointer copies; evaluating a chain takes longer and
            // must not hold up the actions that change the settings.
            std::lock_guard lock(auth->mutex);
            policy = auth->policy;
            credential = auth->credential;
        }
        // A challenge that matches neither branch, such as a request for a client certificate when
        // none is set, gets this answer as constructed.
        ChallengeAnswer answer;
        if (challenge.kind == ChallengeKind::ServerTrust && challenge.serverTrust && policy) {
            answer.disposition = policy->evaluateServerTrust(*challenge.serverTrust, challenge.host)
                                     ? ChallengeDisposition::UseCredential
                                     : ChallengeDisposition::RejectProtectionSpace;
        } else if (challenge.kind == ChallengeKind::ClientCertificate && credential) {
            answer.disposition = ChallengeDisposition::UseCredential;
            answer.credential = credential;
        }
        return answer;
    };
}

// ---- bookkeeping and results ----

void TessaroHttpPlugin::addRequest(const Json& reqId, const std::shared_ptr<HttpTask>& task) { reqDict_[keyOf(reqId)] = task; }

void TessaroHttpPlugin::removeRequest(const Json& reqId) { reqDict_.erase(keyOf(reqId)); }

// Lower-case keys let the page look a header up without knowing the server's spelling. If two
// names differ only in case or are repeated, the later value replaces the earlier one.
Json TessaroHttpPlugin::copyHeaderFields(const HeaderList& headers) {
    Json out = Json::object();
    for (const auto& [name, value] : headers) {
        std::string lower = name;
        for (auto& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        out[lower] = value;
    }
    return out;
}

// The "data" key is left out when there is no data, as for HEAD requests and downloads, which pass
// nullptr.
void TessaroHttpPlugin::handleSuccess(Json& result, const HttpResponse* response, const Json* data) {
    if (response) {
        result["url"] = response->url;
        result["status"] = response->statusCode;
        result["headers"] = copyHeaderFields(response->headers);
    }
    if (data && !data->is_null()) result["data"] = *data;
}

// Cancellation takes precedence: the result keeps status -8 even if a response had arrived, and
// that response adds only its url and headers. Otherwise a response supplies the status and, if
// not null, the error body. Without a response the status comes from getStatusCode and the text
// from the description.
void TessaroHttpPlugin::handleError(Json& result, const HttpResponse* response, const HttpError& error) {
    bool cancelled = error.cancelled();
    if (cancelled) {
        result["status"] = -8;
        result["error"] = "Request was aborted";
    }
    if (response) {
        result["url"] = response->url;
        result["headers"] = copyHeaderFields(response->headers);
        if (!cancelled) {
            result["status"] = response->statusCode;
            if (!error.body.is_null()) result["error"] = error.body;
        }
    } else if (!cancelled) {
        result["status"] = getStatusCode(error);
        result["error"] = error.description;
    }
}

// Maps the client's error codes to the small negative numbers the page sees: -1202 falls in the
// first range and gives -2, a timeout gives -4, and a code not listed gives -1. handleError asks
// only when no response exists, so these values do not mix with HTTP statuses.
int TessaroHttpPlugin::getStatusCode(const HttpError& error) {
    int code = error.code;
    if (code <= -1200 && code >= -1204) return -2;
    switch (code) {
    case kUrlErrorCannotFindHost: return -3;
    case kUrlErrorTimedOut: return -4;
    case kUrlErrorUnsupportedURL: return -5;
    case kUrlErrorNotConnectedToInternet: return -6;
    case kUrlErrorCancelled: return -8;
    default: return -1;
    }
}

// Answers for a request that never got under way. The exception's text goes to the log, while the
// page receives userInfo, if there is any, and status -1.
void TessaroHttpPlugin::handleException(const RequestError& exception, const TSRInvokedUrlCommand& command) {
    TSRLog("TessaroHttpPlugin: request not made: %s", exception.what());
    Json result = Json::object();
    if (!exception.userInfo.is_null()) result["error"] = exception.userInfo;
    result["status"] = -1;
    send(TSRCommandStatus_ERROR, std::move(result), command);
}

void TessaroHttpPlugin::send(TSRCommandStatus status, Json message, const TSRInvokedUrlCommand& command) {
    // A null message yields a result with a status alone, which the trust and client-certificate
    // actions use for a plain OK.
    TSRPluginResult result = message.is_null() ? TSRPluginResult::resultWithStatus(status)
                                               : TSRPluginResult(status, std::move(message));
    // Nothing is sent if the delegate is gone or the command has no callback id.
    if (auto delegate = commandDelegate(); delegate && command.callbackId())
        delegate->sendPluginResult(std::move(result), *command.callbackId());
}

HttpSession::Success TessaroHttpPlugin::successHandler(const TSRInvokedUrlCommand& command, const Json& reqId,
                                                       const Manager& manager, bool withBody, bool endSession) {
    // The handler holds the plug-in and the session by shared pointer, so both last until the
    // answer has been handled. shared_from_this requires that the plug-in itself is owned by a
    // shared_ptr.
    auto self = std::static_pointer_cast<TessaroHttpPlugin>(shared_from_this());
    return [self, command, reqId, manager, withBody, endSession](const std::shared_ptr<HttpTask>&,
                                                                  const HttpResponse& response, Json&& object) {
        // The entry goes before the result is sent, so an abort issued in reply to the result
        // finds no task and answers false.
        self->removeRequest(reqId);
        Json result = Json::object();
        handleSuccess(result, &response, withBody ? &object : nullptr);
        self->send(TSRCommandStatus_OK, std::move(result), command);
        indicator().stopActivity();
        // Ending the session comes last, after the result has been built from its response and
        // sent.
        if (endSession) manager->invalidateAndCancel();
    };
}

HttpSession::Failure TessaroHttpPlugin::failureHandler(const TSRInvokedUrlCommand& command, const Json& reqId,
                                                       const Manager& manager, bool endSession) {
    auto self = std::static_pointer_cast<TessaroHttpPlugin>(shared_from_this());
    return [self, command, reqId, manager, endSession](const std::shared_ptr<HttpTask>&, const HttpError& error) {
        self->removeRequest(reqId);
        Json result = Json::object();
        // The pointer refers into error, so it is valid only during this call, which is long
        // enough for handleError to copy from it.
        handleError(result, error.response ? &*error.response : nullptr, error);
        self->send(TSRCommandStatus_ERROR, std::move(result), command);
        indicator().stopActivity();
        if (endSession) manager->invalidateAndCancel();
    };
}

// Writes headers and timeout into the session's current serializer, so a caller that wants another
// serializer must set it first. A bad header throws before the timeout and redirect rule are set.
void TessaroHttpPlugin::setTransferOptions(const Json& headers, double timeout, bool follow, const Manager& manager) {
    setRequestHeaders(headers, manager);
    setTimeout(timeout, manager);
    setRedirect(follow, manager);
}

// Runs both steps before returning, which is why callers may pass lambdas that capture their
// locals by reference. A RequestError from either step becomes an error result instead of leaving
// the action.
void TessaroHttpPlugin::makeRequest(const TSRInvokedUrlCommand& command, const Json& reqId,
                                    const std::function<void()>& configure,
                                    const std::function<std::shared_ptr<HttpTask>()>& start) {
    // Tells the catch block whether this request was counted. If configure throws, nothing was
    // counted, and a stop would take away the count of another running request.
    bool started = false;
    try {
        configure();
        indicator().startActivity();
        started = true;
        // A null task means start has already answered the page and stopped the indicator, as
        // uploadFiles does for a missing file; there is nothing to record.
        if (auto task = start()) addRequest(reqId, task);
    } catch (const RequestError& e) {
        if (started) indicator().stopActivity();
        handleException(e, command);
    }
}

// ---- the method actions ----

namespace {

// The page's multipart data: the lists "buffers" (Base64), "names", "fileNames" (a file part where
// a name is given, a form field otherwise) and "types".
void fillMultipartForm(const Json& data, MultipartFormData& form) {
    // All four lists must be present, but "buffers" alone sets the number of parts; a shorter list
    // counts as having no entry for the rest. With two buffers and fileNames ["a.txt", null], the
    // first becomes a file part and the second a form field.
    const Json* lists[4] = {nullptr, nullptr, nullptr, nullptr};
    const char* keys[4] = {"buffers", "names", "fileNames", "types"};
    for (int k = 0; k < 4; ++k) {
        if (!data.is_object() || !data.contains(keys[k]) || !data[keys[k]].is_array())
            throw RequestError(std::string("multipart data needs the list \"") + keys[k] + "\"");
        lists[k] = &data[keys[k]];
    }
    const Json &buffers = *lists[0], &names = *lists[1], &fileNames = *lists[2], &types = *lists[3];
    for (size_t i = 0; i < buffers.size(); ++i) {
        auto bytes = buffers[i].is_string() ? platform::base64DecodeStrict(buffers[i].get<std::string>())
                                            : std::nullopt;
        // One bad buffer refuses the whole request, since the exception travels up to makeRequest.
        if (!bytes) throw RequestError("multipart buffer " + std::to_string(i) + " is not Base64 text");
        std::string content(bytes->begin(), bytes->end());
        std::string name = i < names.size() && names[i].is_string() ? names[i].get<std::string>() : "";
        // A missing entry becomes null, which selects the form-field branch below just as an
        // explicit null does.
        const Json fileName = i < fileNames.size() ? fileNames[i] : Json();
        if (fileName.is_string()) {
            std::string type = i < types.size() && types[i].is_string() ? types[i].get<std::string>() : "";
            form.appendPartWithFileData(std::move(content), name, fileName.get<std::string>(), type);
        } else {
            form.appendPartWithFormData(std::move(content), name);
        }
    }
}

}  // namespace

// Argument 2 is not read here. The timeout defaults to 60 seconds, redirects are followed and the
// response type is "text" unless the page says otherwise.
void TessaroHttpPlugin::executeRequestWithoutData(const TSRInvokedUrlCommand& command, const std::string& method) {
    Manager manager = HttpSession::create();
    std::string url = command.stringAt(0);
    Json headers = command.argumentAtIndex(1);
    double timeout = command.numberAt(3, 60);
    bool follow = command.boolAt(4, true);
    std::string responseType = command.stringAt(5, "text");
    Json reqId = command.argumentAtIndex(6);
    makeRequest(
        command, reqId,
        [&] {
            // Goes first because setTransferOptions stores headers and timeout in the serializer
            // chosen here.
            setRequestSerializer("default", manager);
            setupAuthChallengeBlock(manager);
            setTransferOptions(headers, timeout, follow, manager);
            setResponseSerializer(responseType, manager);
        },
        [&] {
            // The handlers run after this function has returned, so they take copies of command,
            // reqId and manager. HEAD passes false for withBody, and the final true ends this
            // request's session once it is answered.
            return manager->dataTask(method, url, nullptr, successHandler(command, reqId, manager, method != "HEAD", true),
                                     failureHandler(command, reqId, manager, true));
        });
}

// Works like executeRequestWithoutData with the data and its encoding added, which shifts the
// later arguments by two; argument 4 is not read.
void TessaroHttpPlugin::executeRequestWithData(const TSRInvokedUrlCommand& command, const std::string& method) {
    Manager manager = HttpSession::create();
    std::string url = command.stringAt(0);
    Json data = command.argumentAtIndex(1);
    std::string encoding = command.stringAt(2);
    Json headers = command.argumentAtIndex(3);
    double timeout = command.numberAt(5, 60);
    bool follow = command.boolAt(6, true);
    std::string responseType = command.stringAt(7, "text");
    Json reqId = command.argumentAtIndex(8);
    makeRequest(
        command, reqId,
        [&] {
            // "multipart" selects the plain encoder here; its parts are built by fillMultipartForm
            // in the start step.
            setRequestSerializer(encoding, manager);
            setupAuthChallengeBlock(manager);
            setTransferOptions(headers, timeout, follow, manager);
            setResponseSerializer(responseType, manager);
        },
        [&] {
            auto success = successHandler(command, reqId, manager, true, true);
            auto failure = failureHandler(command, reqId, manager, true);
            std::shared_ptr<HttpTask> task;
            if (encoding == "multipart") {
                task = manager->multipartTask(
                    method, url, [&data](MultipartFormData& form) { fillMultipartForm(data, form); }, std::move(success),
                    std::move(failure));
            } else {
                // The pointer is never null, even when the page sent no data; the text and raw
                // encoders check for a JSON null and then leave the body out.
                task = manager->dataTask(method, url, &data, std::move(success), std::move(failure));
            }
            return task;
        });
}

// Sends the listed files as one POST form, pairing fileURLs and names by index; a file without a
// name gets an empty one. Arguments that are not arrays count as empty lists, and argument 4 is
// not read.
void TessaroHttpPlugin::uploadFiles(const TSRInvokedUrlCommand& command) {
    Manager manager = HttpSession::create();
    std::string url = command.stringAt(0);
    Json headers = command.argumentAtIndex(1);
    Json fileURLs = command.argumentAtIndex(2, Json::array(), TSRJsonKind::Array);
    Json names = command.argumentAtIndex(3, Json::array(), TSRJsonKind::Array);
    double timeout = command.numberAt(5, 60);
    bool follow = command.boolAt(6, true);
    std::string responseType = command.stringAt(7, "text");
    Json reqId = command.argumentAtIndex(8);
    makeRequest(
        command, reqId,
        [&] {
            // No challenge hook: the client's own default trust, no client certificate.
            setTransferOptions(headers, timeout, follow, manager);
            setResponseSerializer(responseType, manager);
        },
        [&]() -> std::shared_ptr<HttpTask> {
            // Set from inside the form callback and read after the form is built, so one
            // unavailable file stops the upload even if the others were added.
            bool fileMissing = false;
            HttpRequest request = manager->requestSerializer->multipartFormRequest("POST", url, [&](MultipartFormData& form) {
                for (size_t i = 0; i < fileURLs.size(); ++i) {
                    std::string fileURL = fileURLs[i].is_string() ? fileURLs[i].get<std::string>() : "";
                    std::string name = i < names.size() && names[i].is_string() ? names[i].get<std::string>() : "";
                    // A file the app sandbox keeps the page from is not sent: answered as one that is missing.
                    auto local = platform::Url::parse(fileURL);
                    // Only URLs that parse as file URLs are checked against the sandbox; others go
                    // straight to appendPartWithFileURL, which reports whether the part could be
                    // added.
                    if (local && local->isFileURL() && !platform::AppSandbox::mayRead(local->path(), kFeature)) {
                        fileMissing = true;
                        continue;
                    }
                    if (!form.appendPartWithFileURL(fileURL, name, nullptr)) fileMissing = true;
                }
        });
        // An upload missing one of its files is not sent: the server would take a partial form
        // for a whole one, and the one answer the page gets is this error.
        if (fileMissing) {
            send(TSRCommandStatus_ERROR, {{"status", 500}, {"error", "Could not add file to post body."}}, command);
            // makeRequest has already counted this request, and without a task no handler will run
            // to stop the indicator.
            indicator().stopActivity();
            return nullptr;
        }
        // The last argument is false, so neither handler ends this session.
        return manager->taskWithRequest(std::move(request), successHandler(command, reqId, manager, true, false),
                                        failureHandler(command, reqId, manager, false));
        });
}

// Fetches the URL into a temporary file and moves that to filePath once the transfer has
// succeeded. Both early returns come before makeRequest, so they have no indicator count or
// request entry to undo. Argument 3 is not read.
void TessaroHttpPlugin::downloadFile(const TSRInvokedUrlCommand& command) {
    Manager manager = HttpSession::create();
    std::string url = command.stringAt(0);
    Json headers = command.argumentAtIndex(1);
    std::string filePath = command.stringAt(2);
    double timeout = command.numberAt(4, 60);
    bool follow = command.boolAt(5, true);
    Json reqId = command.argumentAtIndex(6);
    if (filePath.rfind("file://", 0) == 0) filePath = filePath.substr(7);
    // Nothing is fetched for a target the app sandbox keeps the page from: answered as a target
    // that cannot be written.
    if (!platform::AppSandbox::mayWrite(filePath, kFeature)) {
        send(TSRCommandStatus_ERROR, {{"status", 500}, {"error", "Could not write the data to the given filePath."}},
             command);
        return;
    }
    // The body goes to a temporary file in the app's temporary folder as it arrives (on the network
    // thread) and takes the target's place at the end: an unfinished download leaves no file, nor
    // does a request that is never made.
    auto sink = FileSink::createTemporary(platform::AppContainer::tmpPath(), "download-");
    if (!sink) {
        TSRLog("TessaroHttpPlugin: no temporary file for the download in %s", platform::AppContainer::tmpPath().c_str());
        send(TSRCommandStatus_ERROR, {{"status", 500}, {"error", "Could not write the data to the given filePath."}},
             command);
        return;
    }
    makeRequest(
        command, reqId,
        [&] {
            // The body goes to the sink, so the success handler ignores the decoded object and no
            // text or Base64 serializer is needed.
            manager->responseSerializer = std::make_shared<ResponseDecoder>();
            setTransferOptions(headers, timeout, follow, manager);
            setupAuthChallengeBlock(manager);
        },
        [&] {
            auto self = std::static_pointer_cast<TessaroHttpPlugin>(shared_from_this());
            // Capturing the sink keeps the temporary file available until the handler has moved
            // it.
            auto success = [self, command, reqId, filePath, sink](const std::shared_ptr<HttpTask>&,
                                                                   const HttpResponse& response, Json&&) {
                self->removeRequest(reqId);
                std::error_code ec;
                fs::path parent = fs::path(filePath).parent_path();
                // Creates the missing folders of the path: for "/data/x/a.bin" that is "/data/x".
                // Folders that already exist are no error, and a bare file name has no parent and
                // skips this.
                if (!parent.empty()) fs::create_directories(parent, ec);
                if (ec) {
                    self->send(TSRCommandStatus_ERROR,
                               {{"status", 500}, {"error", "Could not create path to save downloaded file: " + ec.message()}},
                               command);
                } else if (!sink->moveTo(filePath)) {
                    self->send(TSRCommandStatus_ERROR,
                               {{"status", 500}, {"error", "Could not write the data to the given filePath."}}, command);
                } else {
                    Json result = Json::object();
                    handleSuccess(result, &response, nullptr);
                    auto delegate = self->commandDelegate();
                    // The entry comes from the File plug-in; if that or the delegate is not
                    // available, "file" is null while the download still counts as a success.
                    auto file = delegate ? std::dynamic_pointer_cast<TSRFile>(delegate->getCommandInstance("File")) : nullptr;
                    result["file"] = file ? file->getDirectoryEntry(filePath, false) : Json();
                    self->send(TSRCommandStatus_OK, std::move(result), command);
                }
                // Placed after the three branches, so a failed folder or move also stops the
                // indicator.
                indicator().stopActivity();
            };
            // The sink goes with the task's hooks, its file with it unless moved.
            auto failure = [self, command, reqId](const std::shared_ptr<HttpTask>&, const HttpError& error) {
                self->removeRequest(reqId);
                Json result = Json::object();
                handleError(result, error.response ? &*error.response : nullptr, error);
                // Replaces the text handleError chose, including the one for an aborted request;
                // the status stays, so the page can still recognise an abort by -8.
                result["error"] = "There was an error downloading the file";
                self->send(TSRCommandStatus_ERROR, std::move(result), command);
                indicator().stopActivity();
            };
            HttpSession::TransferOptions options;
            options.sink = sink;
            options.receiveBufferSize = kDownloadBufferSize;
            return manager->dataTask("GET", url, nullptr, std::move(success), std::move(failure), std::move(options));
        });
}

// ---- trust, client certificates, abort ----

void TessaroHttpPlugin::setServerTrustMode(const TSRInvokedUrlCommand& command) {
    // The policy is built before the lock is taken, so a first reading of the certificate folder
    // does not block challenges. Running sessions see the new policy at their next challenge,
    // because the hook looks it up each time.
    if (auto policy = HttpSecurityPolicy::policyForMode(command.stringAt(0))) {
        std::lock_guard lock(auth_->mutex);
        auth_->policy = std::move(policy);
    }
    send(TSRCommandStatus_OK, nullptr, command);
}

// Sets or clears the certificate offered to servers that ask for one. "buffer" takes PKCS#12 bytes
// from argument 2 and the passphrase from argument 3; argument 1 is not read.
void TessaroHttpPlugin::setClientAuthMode(const TSRInvokedUrlCommand& command) {
    std::string mode = command.stringAt(0);
    if (mode == "none") {
        std::lock_guard lock(auth_->mutex);
        auth_->credential.reset();
    } else if (mode == "systemstore") {
        send(TSRCommandStatus_ERROR, "mode 'systemstore' is not supported on iOS", command);
        return;
    } else if (mode == "buffer") {
        Json data = command.argumentAtIndex(2, nullptr, TSRJsonKind::Data);
        std::shared_ptr<const ClientCredential> credential;
        if (data.is_binary()) {
            const auto& bytes = data.get_binary();
            credential = importPkcs12(std::vector<uint8_t>(bytes.begin(), bytes.end()), command.stringAt(3));
        }
        // Covers both an argument that is not binary and a failed import. Returning here leaves
        // the former credential in place.
        if (!credential) {
            TSRLog("TessaroHttpPlugin: the PKCS#12 data could not be imported (damaged, or a wrong passphrase)");
            send(TSRCommandStatus_ERROR, nullptr, command);
            return;
        }
        // Taken only after the import, so decoding the data does not hold up challenges, and
        // released at the end of the branch before the result is sent.
        std::lock_guard lock(auth_->mutex);
        auth_->credential = std::move(credential);
    } else {
        // No result of the mode table fits; the page still hears that nothing was set.
        send(TSRCommandStatus_ERROR, "unknown client authentication mode: " + mode, command);
        return;
    }
    send(TSRCommandStatus_OK, nullptr, command);
}

// Answers OK in either case and reports in "aborted" whether a task was found; an unknown or
// already finished id gives false. The cancelled request gets its own result, with status -8,
// through its failure handler.
void TessaroHttpPlugin::abort(const TSRInvokedUrlCommand& command) {
    auto it = reqDict_.find(keyOf(command.argumentAtIndex(0)));
    bool aborted = false;
    if (it != reqDict_.end() && it->second) {
        it->second->cancel();
        aborted = true;
    }
    send(TSRCommandStatus_OK, {{"aborted", aborted}}, command);
}
