// Observers of a device service: each is called while the token returned for it lives.
#pragma once
#include <functional>
#include <memory>
#include <vector>

namespace platform {

template <typename... Args>
class ObserverList {
public:
    using Observer = std::function<void(Args...)>;

    std::shared_ptr<void> add(Observer observer) {
        auto token = std::make_shared<Observer>(std::move(observer));
        std::erase_if(observers_, [](const auto& o) { return o.expired(); });
        observers_.push_back(token);
        return token;
    }

    void notify(Args... args) {
        auto observers = observers_;  // an observer may add or drop others
        for (auto& weak : observers)
            if (auto o = weak.lock()) (*o)(args...);
    }

private:
    std::vector<std::weak_ptr<Observer>> observers_;
};

}  // namespace platform
