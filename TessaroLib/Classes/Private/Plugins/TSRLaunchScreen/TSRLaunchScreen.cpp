/*
 * Registers the page's "show" and "hide" actions, which both pass a flag to the view controller
 * and do nothing when there is none.
 */
#include "TSRLaunchScreen.h"

#include "TSRPluginClassRegistry.h"
#include "TSRViewController.h"

TSR_REGISTER_PLUGIN(TSRLaunchScreen)

TSRLaunchScreen::TSRLaunchScreen() {
    registerAction("show", &TSRLaunchScreen::show);
    registerAction("hide", &TSRLaunchScreen::hide);
}

void TSRLaunchScreen::show(const TSRInvokedUrlCommand&) {
    if (auto vc = viewController()) vc->showLaunchScreen(true);
}

void TSRLaunchScreen::hide(const TSRInvokedUrlCommand&) {
    if (auto vc = viewController()) vc->showLaunchScreen(false);
}
