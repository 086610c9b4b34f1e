// The command delegate every plug-in talks to: delivers results to the page as callback scripts,
// evaluates scripts (taking back the page's pending commands), and runs background work.
#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <atomic>
#include <string>
#include <vector>

#include "TSRCommandDelegate.h"

class TSRCommandQueue;
class TSRViewController;
namespace platform {
class ScriptGroupEvaluation;
}

class TSRCommandDelegateImpl : public TSRCommandDelegate, public std::enable_shared_from_this<TSRCommandDelegateImpl> {
public:
    explicit TSRCommandDelegateImpl(const std::shared_ptr<TSRViewController>& viewController);

    void sendPluginResult(const TSRPluginResult& result, const std::string& callbackId) override;
    void sendPluginResult(TSRPluginResult&& result, const std::string& callbackId) override;
    void evalJs(const std::string& script) override { evalJs(script, true); }
    void evalJs(const std::string& script, bool scheduledOnRunLoop) override;
    void runInBackground(std::function<void()> task) override;
    std::shared_ptr<TSRPlugin> getCommandInstance(const std::string& pluginName) override;
    std::shared_ptr<TSRSettings> settings() override;
    std::optional<std::string> pathForResource(const std::string& path) override;
    TSRUrlTransformer urlTransformer() const override;
    void setUrlTransformer(TSRUrlTransformer transformer) override;

    // Runs the queue with every result deferred to a later turn of the main loop.
    void flushCommandQueueWithDelayedJs();
    bool isValidCallbackId(const std::string& callbackId) const;

    // The callback script for a result (exposed for tests and benchmarks).
    static std::string callbackScript(const TSRPluginResult& result, const std::string& callbackId);
    static std::string callbackScript(TSRPluginResult&& result, const std::string& callbackId);

private:
    // Refuses "INVALID" quietly, an id that could break out of the script with a log line.
    bool acceptsCallbackId(const std::string& callbackId) const;
    // Callback scripts are built here and always well-formed, so several may share one evaluation;
    // any other script is evaluated on its own.
    enum class ScriptKind { Callback, Other };
    struct DeferredScript {
        std::string text;
        ScriptKind kind;
    };
    void evalJsHelper(std::string script, ScriptKind kind);
    void evalJsHelper2(const std::string& script, ScriptKind kind);
    // Evaluates the deferred scripts waiting now, in the order they were sent.
    void runDeferred();
    // The web view when it gathers scripts of a turn into one message to the page, else null.
    std::shared_ptr<platform::ScriptGroupEvaluation> scriptGroup() const;

    std::mutex deferredMutex_;
    std::vector<DeferredScript> deferred_;

    std::weak_ptr<TSRViewController> viewController_;
    std::weak_ptr<TSRCommandQueue> commandQueue_;
    std::atomic<bool> delayResponses_{false};
    mutable std::mutex transformerMutex_;
    TSRUrlTransformer urlTransformer_;
};
