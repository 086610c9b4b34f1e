// An app bundle written into a temporary folder for one run of the runner: Info.plist, a
// config.xml with the shell's own plug-ins and the example's greeter, the bridge script, and the
// pages a test gives. Its data container is a folder beside it.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "E2eSupport.h"

namespace e2e {

class TestApp {
public:
    // `configExtras` goes into config.xml's widget element (preferences, allow entries);
    // `www` maps file names under www/ to their content; `infoExtras` goes into Info.plist's dict.
    TestApp(const std::string& configExtras, const std::map<std::string, std::string>& www,
            const std::string& infoExtras = "");

    std::string bundlePath() const;
    std::string wwwPath() const;
    std::string dataPath() const;
    // Arguments for a windowed run with the control protocol, followed by `extra`.
    std::vector<std::string> runArguments(const std::vector<std::string>& extra = {}) const;

private:
    TempFolder folder_;
};

// A page that loads the bridge and has log(text), which writes to the app's log through the
// Console plug-in; on deviceready it logs "ready: " and its address. `body` goes at the end.
std::string bridgePage(const std::string& body = "");

}  // namespace e2e
