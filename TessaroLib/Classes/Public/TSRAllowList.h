// A list of allow-list entries ("https://*.example.com/app/*", "tel:*", "*", ...) that decides
// whether a URL may be used; an entry "*" allows everything.
#pragma once
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TSRAllowListPattern.h"
#include "platform/Url.h"

class TSRAllowList {
public:
    static constexpr const char* kAllowListRejectionFormatString = "ERROR allowList rejection: url='%s'";

    // An empty list (allowing nothing), then every entry added in order.
    explicit TSRAllowList(const std::vector<std::string>& entries = {});

    // Entries that do not fit the grammar are ignored.
    void addAllowListEntry(const std::string& entry);

    // Logs the rejection when `logFailure` is set.
    bool URLIsAllowed(const platform::Url& url, bool logFailure = true) const;
    bool schemeIsAllowed(const std::string& scheme) const;
    std::string errorStringForURL(const platform::Url& url) const;

    // Null when access is unlimited.
    const std::optional<std::vector<TSRAllowListPattern>>& allowList() const { return allowList_; }
    // Schemes named by entries, in lower case; null when every scheme is permitted.
    const std::optional<std::set<std::string>>& permittedSchemes() const { return permittedSchemes_; }

private:
    bool anyPatternMatches(const TSRAllowListPattern::Subject& subject) const;

    std::optional<std::vector<TSRAllowListPattern>> allowList_{std::in_place};
    std::optional<std::set<std::string>> permittedSchemes_{std::in_place};
};
