/*
 * Chooses the web root: the bundle's www folder by default, or a recorded snapshot when deploys
 * are enabled and the binary's versions match those stored by the last check. The versions and the
 * snapshot path live in the user defaults, and isNewBinary both reads and rewrites them.
 */
#include "TSRWKStartPath.h"

#include "TSRSettings.h"
#include "platform/AppContainer.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"

namespace TSRWKStartPath {
namespace {

std::string infoText(const platform::Bundle* bundle, const char* key) {
    Json value = bundle ? bundle->objectForInfoDictionaryKey(key) : Json();
    return value.is_string() ? value.get<std::string>() : std::string();
}

Json stored(const char* key) { return platform::UserDefaults::standard().objectForKey(key); }

}  // namespace

std::string snapshotsFolder() { return platform::AppContainer::libraryPath() + "/NoCloud/nimbra_built_snapshots"; }

std::string lastPathComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.rfind('/');
    // The root "/" is returned whole, since the text after its slash would be empty.
    return slash == std::string::npos || path == "/" ? path : path.substr(slash + 1);
}

bool isNewBinary() {
    auto bundle = platform::Bundle::mainBundle();
    const std::string code = infoText(bundle.get(), "CFBundleVersion");
    const std::string name = infoText(bundle.get(), "CFBundleShortVersionString");
    Json lastCode = stored(kTSRWKLastBinaryVersionCodeKey);
    Json lastName = stored(kTSRWKLastBinaryVersionNameKey);
    // On a first start nothing is stored, so the values are not text and the binary counts as new.
    if (lastCode.is_string() && lastName.is_string() && lastCode.get<std::string>() == code &&
        lastName.get<std::string>() == name)
        return false;
    // Each change is written to disk by the defaults at once.
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(code, kTSRWKLastBinaryVersionCodeKey);
    defaults.setObject(name, kTSRWKLastBinaryVersionNameKey);
    // Clears the recorded snapshot, so a web app downloaded for the former binary is not served by
    // the new one.
    defaults.setObject("", kTSRWKServerBasePathKey);
    return true;
}

std::string getStartPath(const TSRSettings& settings) {
    auto bundle = platform::Bundle::mainBundle();
    std::string candidate = bundle ? bundle->pathForResource("www").value_or(bundle->bundlePath() + "/www")
                                   : std::string("www");
    Json disable = settings.tessaroSettingForKey("disabledeploy");
    bool deployDisabled = disable.is_boolean() ? disable.get<bool>()
                                               : disable.is_string() && tsrBoolValueOfText(disable.get<std::string>());
    if (deployDisabled) return candidate;
    if (isNewBinary()) return candidate;
    Json snapshot = stored(kTSRWKServerBasePathKey);
    // Only the folder name of the recorded path is used, so a path recorded under another
    // container location still maps into the current one: "/old/place/abc" gives snapshotsFolder()
    // + "/abc".
    if (snapshot.is_string() && !snapshot.get<std::string>().empty())
        candidate = snapshotsFolder() + "/" + lastPathComponent(snapshot.get<std::string>());
    return candidate;
}

}  // namespace TSRWKStartPath
