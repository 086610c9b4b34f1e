// A controller of one view, with the view life cycle and modal presentation.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "platform/Geometry.h"
#include "platform/View.h"

namespace platform {

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController() = default;
    virtual ~ViewController() = default;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The view, created (loadView) and set up (viewDidLoad) on first access.
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(std::shared_ptr<View> view) { view_ = std::move(view); }

    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool) {}
    virtual void viewDidAppear(bool) {}
    virtual void viewWillDisappear(bool) {}
    virtual void viewDidDisappear(bool) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void viewWillTransitionToSize(Size) {}
    virtual void didReceiveMemoryWarning() {}

    // Presents another controller over this one (the backend shows it); the presented one is kept.
    void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller presented (or itself, when it was presented).
    void dismissViewController(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    // The top of the presentation chain starting at this controller.
    std::shared_ptr<ViewController> topPresentedViewController();

    void addChildViewController(const std::shared_ptr<ViewController>& child) { children_.push_back(child); }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }

    // The status bar this controller wants while it is the window's root (view-controller based
    // appearance); the device asks again on setNeedsStatusBarAppearanceUpdate.
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual int preferredStatusBarStyle() const { return 0; }
    void setNeedsStatusBarAppearanceUpdate();

    enum class PresentationStyle { FullScreen, OverCurrentContext };
    PresentationStyle modalPresentationStyle = PresentationStyle::FullScreen;

private:
    std::shared_ptr<View> view_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    std::vector<std::shared_ptr<ViewController>> children_;
};

}  // namespace platform
