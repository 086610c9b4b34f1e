// The one web content process pool that every web view configuration of the default engine shares.
#pragma once
#include <memory>

#include "platform/WebView.h"

class TSRWebViewProcessPoolFactory {
public:
    // Created once, thread-safely, on first use.
    static TSRWebViewProcessPoolFactory& sharedFactory();
    const std::shared_ptr<platform::ProcessPool>& sharedProcessPool() const { return pool_; }

private:
    TSRWebViewProcessPoolFactory() : pool_(std::make_shared<platform::ProcessPool>()) {}
    std::shared_ptr<platform::ProcessPool> pool_;
};
