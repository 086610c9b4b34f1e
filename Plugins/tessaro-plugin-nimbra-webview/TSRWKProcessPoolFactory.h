// The one web content process pool that every configuration of the alternate engine shares.
#pragma once
#include <memory>

#include "platform/WebView.h"

class TSRWKProcessPoolFactory {
public:
    // Created once, thread-safely, on first use.
    static TSRWKProcessPoolFactory& sharedFactory() {
        static TSRWKProcessPoolFactory factory;
        return factory;
    }
    const std::shared_ptr<platform::ProcessPool>& sharedProcessPool() const { return pool_; }

private:
    TSRWKProcessPoolFactory() : pool_(std::make_shared<platform::ProcessPool>()) {}
    std::shared_ptr<platform::ProcessPool> pool_;
};
