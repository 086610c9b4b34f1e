// Phone calls: hands a number to the device's phone application as a tel: URL.
#pragma once
#include <optional>
#include <string>

#include "TSRPlugin.h"

class CFCallNumber : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(CFCallNumber)
    CFCallNumber();

    void callNumber(const TSRInvokedUrlCommand& command);
    void isCallSupported(const TSRInvokedUrlCommand& command);

    // The tel: URL text for the page's number: percent-escaped, "tel:" put in front unless it is
    // there; nullopt for an empty number.
    static std::optional<std::string> telURLText(const std::string& number);
};
