/*
 * Builds two allow lists from config.xml and uses them to answer the web view engine's question
 * about a navigation. Initialisation gathers the entries and passes them to setEntries; after that
 * the lists are read without being changed. A request is first sorted into navigation, intent or
 * neither, and that value then decides between loading it, handing it to the device, and logging a
 * refusal. The static overloads take the lists or the filter value as arguments, so they work
 * without an initialised plug-in.
 */
#include "TSRIntentAndNavigationFilter.h"

#include "TSRConfigParser.h"
#include "TSRPluginClassRegistry.h"
#include "TSRViewController.h"
#include "platform/Device.h"
#include "platform/Log.h"

TSR_REGISTER_PLUGIN(TSRIntentAndNavigationFilter)

void TSRIntentAndNavigationFilter::pluginInitialize() {
    auto vc = viewController();
    if (!vc) return;

    // The app's own pages always load: file URLs and the application scheme.
    std::vector<std::string> navigations{"file://"};
    if (vc->appScheme() && !vc->appScheme()->empty()) navigations.push_back(*vc->appScheme() + "://");
    std::vector<std::string> intents;

    auto config = vc->configFilePath();
    if (!config.path) {
        platform::log(config.error);
    } else {
        TSRConfigParser parser;
        if (!parser.parseFile(*config.path)) {
            // A half-read file's entries are not trusted.
            platform::log(parser.parseError());
        } else {
            navigations.insert(navigations.end(), parser.allowNavigations().begin(), parser.allowNavigations().end());
            intents = parser.allowIntents();
        }
    }
    // Reached after a missing or unparsable file too, so the built-in entries stay in force and
    // the intents are then empty.
    setEntries(std::move(navigations), std::move(intents));
}

void TSRIntentAndNavigationFilter::setEntries(std::vector<std::string> allowNavigations,
                                              std::vector<std::string> allowIntents) {
    // The arguments are empty after the moves, so the lists must be built from the members.
    allowNavigations_ = std::move(allowNavigations);
    allowIntents_ = std::move(allowIntents);
    allowIntentsList_ = TSRAllowList(allowIntents_);
    allowNavigationsList_ = TSRAllowList(allowNavigations_);
}

TSRIntentAndNavigationFilter::FilterValue TSRIntentAndNavigationFilter::filterUrl(const platform::Url& url) const {
    return filterUrl(url, allowIntentsList_, allowNavigationsList_);
}

TSRIntentAndNavigationFilter::FilterValue TSRIntentAndNavigationFilter::filterUrl(
    const platform::Url& url, const TSRAllowList& allowIntentsList, const TSRAllowList& navigationsAllowList) {
    // Navigations are tested first: a URL matching both lists loads in the web view and is not
    // opened outside.
    if (navigationsAllowList.URLIsAllowed(url, false)) return NavigationAllowed;
    if (allowIntentsList.URLIsAllowed(url, false)) return IntentAllowed;
    return NoneAllowed;
}

std::optional<bool> TSRIntentAndNavigationFilter::shouldOverrideLoadWithRequest(
    const platform::UrlRequest& request, platform::NavigationType navigationType) {
    return shouldOverrideLoadWithRequest(request, navigationType, filterUrl(request.url));
}

bool TSRIntentAndNavigationFilter::shouldOverrideLoadWithRequest(const platform::UrlRequest& request,
                                                                 platform::NavigationType navigationType,
                                                                 FilterValue filterValue) {
    const std::string absolute = request.url.absoluteString();
    switch (filterValue) {
        case NavigationAllowed:
            return true;
        case IntentAllowed:
            // An allowed intent that is not opened, such as one requested by an embedded frame, is
            // dropped without a log line.
            if (shouldOpenURLRequest(request, navigationType)) {
                if (platform::Device::hasCurrent())
                    platform::Device::current().openExternalURL(request.url);
                else
                    TSRLog("No device to open url='%s' in another application", absolute.c_str());
            }
            return false;
        case NoneAllowed:
            TSRLog("ERROR Internal navigation rejected - <allow-navigation> not set for url='%s'", absolute.c_str());
            // The intent message is limited to tapped links; for other navigation types the
            // missing navigation entry is the one logged.
            if (navigationType == platform::NavigationType::LinkActivated)
                TSRLog("ERROR External navigation rejected - <allow-intent> not set for url='%s'", absolute.c_str());
            return false;
    }
    return false;
}

bool TSRIntentAndNavigationFilter::shouldOpenURLRequest(const platform::UrlRequest& request,
                                                        platform::NavigationType navigationType) {
    switch (navigationType) {
        case platform::NavigationType::LinkActivated:
            return true;
        case platform::NavigationType::Other:
            // Equal URLs mean the request is for the main document itself; a frame's request
            // differs from its page's URL and is turned down, as is a request without a main
            // document.
            return request.mainDocumentURL &&
                   request.mainDocumentURL->absoluteString() == request.url.absoluteString();
        default:
            return false;
    }
}
