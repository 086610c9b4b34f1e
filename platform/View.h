// The view tree: frames, visibility, opacity and animated changes. Backends render it
// (the simulated device keeps it as a model; the desktop backend mirrors it into widgets).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace platform {

class View;

// A backend's rendering of one view; told about every change of the view it renders.
class ViewPeer {
public:
    virtual ~ViewPeer() = default;
    virtual void viewChanged(View& view) = 0;
    virtual void subviewsChanged(View& view) = 0;
};

class ScrollView;

class View : public std::enable_shared_from_this<View> {
public:
    explicit View(Rect frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    Rect frame() const { return frame_; }
    void setFrame(Rect frame);
    Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    Color backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(Color color);
    // Resize with the parent in width and height.
    bool autoresizesWithParent() const { return autoresizes_; }
    void setAutoresizesWithParent(bool on) { autoresizes_ = on; }
    // A name for tests and the desktop backend ("launchScreen", "webView", ...).
    const std::string& role() const { return role_; }
    void setRole(std::string role) { role_ = std::move(role); }

    void addSubview(const std::shared_ptr<View>& view);
    void insertSubviewAtBack(const std::shared_ptr<View>& view);
    void removeFromSuperview();
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    std::shared_ptr<View> superview() const { return superview_.lock(); }

    // The view's own scroll view, or null (a web view has one).
    virtual std::shared_ptr<ScrollView> scrollView() const { return nullptr; }
    virtual bool isScrollView() const { return false; }

    // Animates opacity to `alpha` over `seconds` on the main loop; completion runs at the end.
    void animateAlpha(double alpha, double seconds, std::function<void()> completion = {});
    // The last animation asked for (duration in seconds), for tests.
    double lastAnimationDuration() const { return lastAnimationDuration_; }

    bool isFirstResponder() const { return firstResponder_; }
    void becomeFirstResponder() { firstResponder_ = true; }

    // Gesture recognisers attached to this view (recorded; the desktop backend installs the long press).
    struct LongPress {
        float minimumPressDuration = 0.5f;
        double allowableMovement = 10;
    };
    void addLongPressRecognizer(LongPress recognizer);
    const std::vector<LongPress>& longPressRecognizers() const { return longPresses_; }

    void setPeer(std::shared_ptr<ViewPeer> peer) { peer_ = std::move(peer); }
    const std::shared_ptr<ViewPeer>& peer() const { return peer_; }

protected:
    void changed();

private:
    Rect frame_;
    bool hidden_ = false;
    double alpha_ = 1;
    Color backgroundColor_ = Color::clear();
    bool autoresizes_ = false;
    bool firstResponder_ = false;
    std::string role_;
    std::vector<std::shared_ptr<View>> subviews_;
    std::weak_ptr<View> superview_;
    std::shared_ptr<ViewPeer> peer_;
    std::vector<LongPress> longPresses_;
    double lastAnimationDuration_ = 0;
    unsigned animationGeneration_ = 0;
};

// What a scroll view asks of the object that manages it.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    // A tap on the status bar is about to scroll the view to the top; false keeps it where it is.
    virtual bool scrollViewShouldScrollToTop(ScrollView&) { return true; }
    virtual void scrollViewDidScroll(ScrollView&) {}
};

// A scroll view's settings that pages depend on (bouncing, deceleration).
class ScrollView : public View {
public:
    using View::View;
    bool isScrollView() const override { return true; }
    // Scrolling by the user (the desktop backend swallows scroll input while it is off).
    bool scrollEnabled = true;
    // Whether a tap on the status bar scrolls this view to the top.
    bool scrollsToTop = true;
    Size contentSize;
    struct Offset {
        double x = 0, y = 0;
        bool operator==(const Offset&) const = default;
    };
    Offset contentOffset() const { return contentOffset_; }
    // Moves the content and tells the delegate.
    void setContentOffset(Offset offset);
    std::weak_ptr<ScrollViewDelegate> delegate;
    bool bounces = true;
    bool alwaysBounceVertical = false;
    bool alwaysBounceHorizontal = false;
    enum class Deceleration { Normal, Fast } decelerationRate = Deceleration::Normal;

private:
    Offset contentOffset_;
};

}  // namespace platform
