/*
 * Keeps the two display functions a backend installs and hands each sheet over to the matching
 * one. While a display is empty, its show call returns null and none of the sheet's callbacks run.
 */
#include "platform/SystemSheets.h"

namespace platform {
namespace {
SystemSheets::PageDisplay& pageDisplay() {
    static SystemSheets::PageDisplay display;
    return display;
}
SystemSheets::ChoiceDisplay& choiceDisplay() {
    static SystemSheets::ChoiceDisplay display;
    return display;
}
}  // namespace

void SystemSheets::setDisplays(PageDisplay page, ChoiceDisplay choice) {
    pageDisplay() = std::move(page);
    choiceDisplay() = std::move(choice);
}

std::shared_ptr<void> SystemSheets::showAuthenticationPage(AuthenticationPage page) {
    auto display = pageDisplay();  // a copy: showing may replace the displays
    return display ? display(std::move(page)) : nullptr;
}

std::shared_ptr<void> SystemSheets::showChoice(ChoiceSheet sheet) {
    // Copied for the same reason as the page display above.
    auto display = choiceDisplay();
    return display ? display(std::move(sheet)) : nullptr;
}

}  // namespace platform
