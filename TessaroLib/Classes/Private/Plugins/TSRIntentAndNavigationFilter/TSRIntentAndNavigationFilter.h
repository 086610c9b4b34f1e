// Decides, for each navigation of the web view, whether the URL loads inside the web view, is handed
// to another application, or is refused, from the allow-navigation and allow-intent entries of config.xml.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "TSRAllowList.h"
#include "TSRPlugin.h"
#include "platform/Url.h"
#include "platform/UrlRequest.h"
#include "platform/WebView.h"

class TSRIntentAndNavigationFilter : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(TSRIntentAndNavigationFilter)

    enum FilterValue { IntentAllowed = 0, NavigationAllowed = 1, NoneAllowed = 2 };

    // Reads the entries from the view controller's configuration file and builds the two lists.
    void pluginInitialize() override;
    // Builds the lists from entry texts (what reading the configuration ends with).
    void setEntries(std::vector<std::string> allowNavigations, std::vector<std::string> allowIntents);

    FilterValue filterUrl(const platform::Url& url) const;
    static FilterValue filterUrl(const platform::Url& url, const TSRAllowList& allowIntentsList,
                                 const TSRAllowList& navigationsAllowList);

    // True loads the request in the web view; an allowed intent is opened outside and answers false.
    std::optional<bool> shouldOverrideLoadWithRequest(const platform::UrlRequest& request,
                                                      platform::NavigationType navigationType) override;
    static bool shouldOverrideLoadWithRequest(const platform::UrlRequest& request,
                                              platform::NavigationType navigationType, FilterValue filterValue);
    // Whether an intent may be opened for this kind of navigation: a tapped link, or a top-level
    // navigation started by script.
    static bool shouldOpenURLRequest(const platform::UrlRequest& request, platform::NavigationType navigationType);

    const std::vector<std::string>& allowNavigations() const { return allowNavigations_; }
    const std::vector<std::string>& allowIntents() const { return allowIntents_; }
    const TSRAllowList& allowNavigationsList() const { return allowNavigationsList_; }
    const TSRAllowList& allowIntentsList() const { return allowIntentsList_; }

private:
    std::vector<std::string> allowNavigations_;
    std::vector<std::string> allowIntents_;
    // Empty (allowing nothing) until the configuration has been read.
    TSRAllowList allowNavigationsList_;
    TSRAllowList allowIntentsList_;
};
