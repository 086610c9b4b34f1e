// What a plug-in calls to talk to the page and the shell: results, scripts, background work,
// other plug-ins, preferences and the web application's files.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TSRPluginResult.h"
#include "TSRSettings.h"
#include "platform/Url.h"

class TSRPlugin;

using TSRUrlTransformer = std::function<platform::Url(const platform::Url&)>;

class TSRCommandDelegate {
public:
    virtual ~TSRCommandDelegate() = default;

    // May be called from any thread.
    virtual void sendPluginResult(const TSRPluginResult& result, const std::string& callbackId) = 0;
    // The same for a result the caller gives up, so that a large message is not copied.
    virtual void sendPluginResult(TSRPluginResult&& result, const std::string& callbackId) {
        sendPluginResult(static_cast<const TSRPluginResult&>(result), callbackId);
    }
    virtual void evalJs(const std::string& script) = 0;
    virtual void evalJs(const std::string& script, bool scheduledOnRunLoop) = 0;
    virtual void runInBackground(std::function<void()> task) = 0;
    virtual std::shared_ptr<TSRPlugin> getCommandInstance(const std::string& pluginName) = 0;
    virtual std::shared_ptr<TSRSettings> settings() = 0;
    virtual std::optional<std::string> pathForResource(const std::string& path) = 0;
    virtual TSRUrlTransformer urlTransformer() const = 0;
    virtual void setUrlTransformer(TSRUrlTransformer transformer) = 0;
};
