// The status-bar plug-in: shows and hides the device's status bar, sets its style, lets the web
// view run under it (overlay) or start below it over a coloured strip, keeps the web view's frame
// in step, and tells the page about taps on the bar and changes of its visibility.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "TSRPlugin.h"
#include "platform/Geometry.h"
#include "platform/View.h"

class TSRStatusBar : public TSRPlugin, public platform::ScrollViewDelegate {
public:
    TSR_PLUGIN_CLASS(TSRStatusBar)
    TSRStatusBar();
    ~TSRStatusBar() override;

    void pluginInitialize() override;
    void onReset() override;

    // ---- actions ----
    void _ready(const TSRInvokedUrlCommand& command);
    void overlaysWebView(const TSRInvokedUrlCommand& command);
    void styleDefault(const TSRInvokedUrlCommand& command);
    void styleLightContent(const TSRInvokedUrlCommand& command);
    void styleBlackTranslucent(const TSRInvokedUrlCommand& command);
    void styleBlackOpaque(const TSRInvokedUrlCommand& command);
    void backgroundColorByName(const TSRInvokedUrlCommand& command);
    void backgroundColorByHexString(const TSRInvokedUrlCommand& command);
    void hide(const TSRInvokedUrlCommand& command);
    void show(const TSRInvokedUrlCommand& command);

    // ---- operations ----
    std::optional<std::string> settingForKey(const std::string& name) const;
    void fireTappedEvent();
    void updateIsVisible(bool visible);
    void initializeStatusBarBackgroundView();
    void setStatusBarOverlaysWebView(bool overlays);
    void refreshStatusBarAppearance();
    void setStyleForStatusBar(int style);
    void setStatusBarStyle(const std::string& name);
    void _backgroundColorByHexString(const std::string& text);
    void hideStatusBar();
    void showStatusBar();
    void resizeStatusBarBackgroundView();
    void resizeWebView();
    void statusBarDidChangeFrame();
    bool scrollViewShouldScrollToTop(platform::ScrollView& scrollView) override;

    bool statusBarOverlaysWebView() const { return statusBarOverlaysWebView_; }
    const std::shared_ptr<platform::View>& statusBarBackgroundView() const { return statusBarBackgroundView_; }
    const std::optional<platform::Color>& statusBarBackgroundColor() const { return statusBarBackgroundColor_; }
    const std::shared_ptr<platform::ScrollView>& tapDetector() const { return tapDetector_; }

    // The named colour ("red", "darkGray", ...), or none.
    static std::optional<platform::Color> namedColor(const std::string& name);

private:
    void sendEvent(const Json& message);
    // Tells the device what is shown around its bar (the statusBar event).
    void reportLayout();

    bool statusBarOverlaysWebView_ = true;
    std::shared_ptr<platform::View> statusBarBackgroundView_;
    std::optional<platform::Color> statusBarBackgroundColor_;
    bool uiviewControllerBasedStatusBarAppearance_ = true;
    std::optional<std::string> eventsCallbackId_;
    std::shared_ptr<platform::ScrollView> tapDetector_;
    std::shared_ptr<void> hiddenObservation_;
    std::shared_ptr<void> frameObservation_;
};
