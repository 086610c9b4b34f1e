// Stands between the web view's content controller and the engine: the controller keeps this
// wrapper, the wrapper keeps the engine only weakly, so the web view does not keep its engine alive.
#pragma once
#include <memory>

#include "platform/WebView.h"

class TSRWebViewWeakScriptMessageHandler : public platform::ScriptMessageHandler {
public:
    explicit TSRWebViewWeakScriptMessageHandler(std::weak_ptr<platform::ScriptMessageHandler> handler)
        : handler_(std::move(handler)) {}
    void didReceiveScriptMessage(const platform::ScriptMessage& message) override {
        if (auto handler = handler_.lock()) handler->didReceiveScriptMessage(message);
    }

private:
    std::weak_ptr<platform::ScriptMessageHandler> handler_;
};
