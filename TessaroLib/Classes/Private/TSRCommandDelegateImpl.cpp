#include "TSRCommandDelegateImpl.h"

#include "TSRCommandQueue.h"
#include "TSRRunningAction.h"
#include "TSRSendResult.h"
#include "TSRViewController.h"
#include "TSRWebViewEngineProtocol.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Exceptions.h"
#include "platform/Log.h"
#include "platform/ScriptGroupEvaluation.h"
#include "platform/WebView.h"

namespace {
constexpr size_t kMaxCallbackIdLength = 100;

bool allowedCallbackIdChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}
}  // namespace

TSRCommandDelegateImpl::TSRCommandDelegateImpl(const std::shared_ptr<TSRViewController>& viewController)
    : viewController_(viewController),
      commandQueue_(viewController ? viewController->commandQueue() : nullptr) {}

bool TSRCommandDelegateImpl::isValidCallbackId(const std::string& callbackId) const {
    // A plain character test does what the pattern "[^A-Za-z0-9._-]" does, without a regex per result.
    if (callbackId.size() > kMaxCallbackIdLength) return false;
    for (char c : callbackId)
        if (!allowedCallbackIdChar(c)) return false;
    return true;
}

namespace {
// The callback script's text before the result's message.
std::string callbackScriptHead(const TSRPluginResult& result, const std::string& callbackId) {
    std::string head;
    head.reserve(64 + callbackId.size());
    head += "tessaro.require('tessaro/exec').nativeCallback('";
    head += callbackId;
    head += "',";
    head += std::to_string(result.status());
    head += ',';
    return head;
}

const char* callbackScriptTail(const TSRPluginResult& result) { return result.keepCallback() ? ",1, 1)" : ",0, 1)"; }
}  // namespace

std::string TSRCommandDelegateImpl::callbackScript(const TSRPluginResult& result, const std::string& callbackId) {
    std::string script = callbackScriptHead(result, callbackId);
    result.appendArgumentsAsJSON(script);
    script += callbackScriptTail(result);
    return script;
}

std::string TSRCommandDelegateImpl::callbackScript(TSRPluginResult&& result, const std::string& callbackId) {
    const std::string head = callbackScriptHead(result, callbackId);
    const char* tail = callbackScriptTail(result);
    return result.takeArgumentsAsJSONBetween(head, tail);
}

void TSRCommandDelegateImpl::sendPluginResult(const TSRPluginResult& result, const std::string& callbackId) {
    if (acceptsCallbackId(callbackId)) evalJsHelper(callbackScript(result, callbackId), ScriptKind::Callback);
}

void TSRCommandDelegateImpl::sendPluginResult(TSRPluginResult&& result, const std::string& callbackId) {
    if (acceptsCallbackId(callbackId)) evalJsHelper(callbackScript(std::move(result), callbackId), ScriptKind::Callback);
}

bool TSRCommandDelegateImpl::acceptsCallbackId(const std::string& callbackId) const {
    if (callbackId == "INVALID") return false;
    if (!isValidCallbackId(callbackId)) {
        TSRLog("%s", kTSRInvalidCallbackIdMessage);
        return false;
    }
    return true;
}

void TSRCommandDelegateImpl::evalJs(const std::string& script, bool scheduledOnRunLoop) {
    std::string wrapped = "try{tessaro.require('tessaro/exec').nativeEvalAndFetch(function(){" + script +
                          "})}catch(e){console.log('exception nativeEvalAndFetch : '+e);};";
    if (scheduledOnRunLoop)
        evalJsHelper(std::move(wrapped), ScriptKind::Other);
    else
        evalJsHelper2(wrapped, ScriptKind::Other);
}

void TSRCommandDelegateImpl::evalJsHelper(std::string script, ScriptKind kind) {
    // Only the main thread may look at the queue's state; every other thread always defers.
    if (platform::isMainThread() && !delayResponses_) {
        auto queue = commandQueue_.lock();
        if (queue && queue->currentlyExecuting()) {
            evalJsHelper2(script, kind);
            return;
        }
    }
    // Deferred scripts wait together: the first one of a turn asks the main queue for one task,
    // which takes every script sent until it runs.
    bool first;
    {
        std::lock_guard lock(deferredMutex_);
        first = deferred_.empty();
        deferred_.push_back({std::move(script), kind});
    }
    if (!first) return;
    std::weak_ptr<TSRCommandDelegateImpl> weakSelf = weak_from_this();
    platform::dispatchMain([weakSelf] {
        if (auto self = weakSelf.lock()) self->runDeferred();
    });
}

void TSRCommandDelegateImpl::runDeferred() {
    std::vector<DeferredScript> scripts;
    {
        std::lock_guard lock(deferredMutex_);
        scripts.swap(deferred_);
    }
    // Callback scripts travel to the page together (see evalJsHelper2); any other script sends them
    // ahead of itself, so the order holds. What is left goes now rather than at the turn's end.
    for (auto& script : scripts) evalJsHelper2(script.text, script.kind);
    if (auto group = scriptGroup()) group->flushScripts();
}

std::shared_ptr<platform::ScriptGroupEvaluation> TSRCommandDelegateImpl::scriptGroup() const {
    auto vc = viewController_.lock();
    auto engine = vc ? vc->webViewEngine() : nullptr;
    return std::dynamic_pointer_cast<platform::ScriptGroupEvaluation>(engine ? engine->engineWebView() : nullptr);
}

void TSRCommandDelegateImpl::evalJsHelper2(const std::string& script, ScriptKind kind) {
    auto vc = viewController_.lock();
    auto engine = vc ? vc->webViewEngine() : nullptr;
    if (!engine) return;
    // A callback script's value is never a batch (nativeCallback returns nothing): not asked for.
    // It is a call, so it may share one message to the page with the others of this turn.
    if (kind == ScriptKind::Callback) {
        if (auto group = scriptGroup())
            group->evaluateInTurn(script);
        else
            engine->evaluateJavaScript(script, nullptr);
        return;
    }
    std::weak_ptr<TSRCommandQueue> weakQueue = commandQueue_;
    engine->evaluateJavaScript(script, [weakQueue](const Json& value, const std::optional<std::string>& error) {
        if (error || !value.is_string()) return;
        if (auto queue = weakQueue.lock()) {
            queue->enqueueCommandBatch(value.get<std::string>());
            queue->executePending();
        }
    });
}

void TSRCommandDelegateImpl::runInBackground(std::function<void()> task) {
    // A task that throws (or runs out of memory) is logged with the action that started it; the
    // worker thread and the process go on.
    std::string origin = TSRRunningAction::current().value_or("no running action");
    platform::dispatchBackground([task = std::move(task), origin = std::move(origin)] {
        try {
            task();
        } catch (...) {
            TSRLog("ERROR: A background task of %s threw: %s", origin.c_str(),
                   platform::currentExceptionText().c_str());
        }
    });
}

std::shared_ptr<TSRPlugin> TSRCommandDelegateImpl::getCommandInstance(const std::string& pluginName) {
    auto vc = viewController_.lock();
    return vc ? vc->getCommandInstance(pluginName) : nullptr;
}

std::shared_ptr<TSRSettings> TSRCommandDelegateImpl::settings() {
    auto vc = viewController_.lock();
    return vc ? vc->settings() : std::make_shared<TSRSettings>();
}

std::optional<std::string> TSRCommandDelegateImpl::pathForResource(const std::string& path) {
    auto vc = viewController_.lock();
    auto bundle = platform::Bundle::mainBundle();
    if (!vc || !bundle) return std::nullopt;
    std::string fileName = path, subdirectory;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        fileName = path.substr(slash + 1);
        subdirectory = path.substr(0, slash);
        while (!subdirectory.empty() && subdirectory.front() == '/') subdirectory.erase(0, 1);
    }
    std::string directory = vc->wwwFolderName();
    if (!subdirectory.empty()) directory += "/" + subdirectory;
    return bundle->pathForResource(fileName, "", directory);
}

TSRUrlTransformer TSRCommandDelegateImpl::urlTransformer() const {
    std::lock_guard lock(transformerMutex_);
    return urlTransformer_;
}

void TSRCommandDelegateImpl::setUrlTransformer(TSRUrlTransformer transformer) {
    std::lock_guard lock(transformerMutex_);
    urlTransformer_ = std::move(transformer);
}

void TSRCommandDelegateImpl::flushCommandQueueWithDelayedJs() {
    delayResponses_ = true;
    struct Reset {
        std::atomic<bool>& flag;
        ~Reset() { flag = false; }
    } reset{delayResponses_};
    if (auto queue = commandQueue_.lock()) queue->executePending();
}
