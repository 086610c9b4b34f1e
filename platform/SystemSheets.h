// Sheets of the system that a device with a screen draws over the app: an authentication page (a
// web page that ends on an address of the app's own scheme, which is handed back instead of being
// loaded) and a sheet asking the user one thing. The simulated device draws neither (a `tap`
// answers whoever asked); a backend installs its displays while it runs.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Url.h"

namespace platform {

struct AuthenticationPage {
    Url url;
    std::string returnScheme;
    std::function<void(const Url&)> returned;  // the page led to this address of the scheme
    std::function<void()> cancelled;           // the user closed the sheet
};

struct ChoiceSheet {
    std::string title;
    std::vector<std::string> lines;
    std::vector<std::string> buttons;
    std::function<void(const std::string& button)> pressed;  // after the click, with the button's title
};

class SystemSheets {
public:
    using PageDisplay = std::function<std::shared_ptr<void>(AuthenticationPage)>;
    using ChoiceDisplay = std::function<std::shared_ptr<void>(ChoiceSheet)>;
    static void setDisplays(PageDisplay page, ChoiceDisplay choice);

    // On screen while the returned token lives; null when the device draws none.
    static std::shared_ptr<void> showAuthenticationPage(AuthenticationPage page);
    static std::shared_ptr<void> showChoice(ChoiceSheet sheet);
};

}  // namespace platform
