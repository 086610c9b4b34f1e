// The keyboard plug-in: tells the page when the on-screen keyboard is about to come up (with its
// height) or go down, closes it, leaves out the form accessory bar and switches scrolling off.
// It answers no action; its output is the scripts it runs in the page.
#pragma once
#include <memory>
#include <string>

#include "TSRPlugin.h"
#include "platform/Geometry.h"
#include "platform/View.h"

class NimbraKeyboard : public TSRPlugin, public platform::ScrollViewDelegate {
public:
    TSR_PLUGIN_CLASS(NimbraKeyboard)
    NimbraKeyboard();
    ~NimbraKeyboard() override;

    void pluginInitialize() override;

    // ---- actions ----
    void hideKeyboardAccessoryBar(const TSRInvokedUrlCommand& command);
    void disableScroll(const TSRInvokedUrlCommand& command);
    void close(const TSRInvokedUrlCommand& command);
    void show(const TSRInvokedUrlCommand& command);

    void setHideKeyboardAccessoryBar(bool hide);
    void setDisableScroll(bool disable);
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;

    bool hidesKeyboardAccessoryBar() const { return hideKeyboardAccessoryBar_; }
    bool disablesScroll() const { return disableScroll_; }

    // The show and hide scripts, exactly as the page gets them.
    static std::string showScripts(double height, int which);
    static std::string hideScripts(int which);
    // The shortest decimal text of a double (20 for 20.0, 291.5 for 291.5).
    static std::string formatHeight(double height);

private:
    void keyboardWillShow(platform::Rect endFrame);
    void keyboardWillHide();

    bool hideKeyboardAccessoryBar_ = false;
    bool disableScroll_ = false;
    std::shared_ptr<void> keyboardShowObserver_;
    std::shared_ptr<void> keyboardHideObserver_;
};
