// Ops of the sign-in sheets: the Apple ID sheet answered by the user, and the device's Apple ID account.
#include "ControlOps.h"
#include "platform/oidc/AppleAuthorization.h"

namespace {
using namespace controlops;

// appleSignIn {action: approve | cancel | fail, code, description}: the user answers the sheet.
platform::Device::InputResult appleSignIn(const std::string& op, const Json& line, Context&) {
    auto sheet = platform::oidc::AppleAuthorizationController::onScreen();
    const std::string action = stringField(line, op, "action");
    if (action != "approve" && action != "cancel" && action != "fail")
        throw BadLine(op + ": \"action\" must be approve, cancel or fail");
    if (!sheet) return std::string("no Apple ID sheet on screen");
    if (action == "approve") sheet->approve();
    else if (action == "cancel") sheet->cancel();
    else sheet->fail(static_cast<long>(optionalNumber(line, op, "code").value_or(1000)),
                     optionalString(line, op, "description").value_or("The authorization attempt failed."));
    return std::nullopt;
}

// appleAccount {givenName, familyName, middleName, namePrefix, nameSuffix, nickname, email, phonetic}:
// the name and e-mail of the device's Apple ID.
platform::Device::InputResult appleAccount(const std::string& op, const Json& line, Context&) {
    auto readName = [&op](const Json& from) {
        platform::oidc::PersonName name;
        name.namePrefix = optionalString(from, op, "namePrefix");
        name.givenName = optionalString(from, op, "givenName");
        name.middleName = optionalString(from, op, "middleName");
        name.familyName = optionalString(from, op, "familyName");
        name.nameSuffix = optionalString(from, op, "nameSuffix");
        name.nickname = optionalString(from, op, "nickname");
        return name;
    };
    auto& account = platform::oidc::AppleAccount::device();
    account.name = readName(line);
    if (auto it = line.find("phonetic"); it != line.end() && it->is_object())
        account.name.phoneticRepresentation = std::make_shared<platform::oidc::PersonName>(readName(*it));
    if (auto email = optionalString(line, op, "email")) account.email = *email;
    return std::nullopt;
}

TSR_CONTROL_OP("appleSignIn", appleSignIn);
TSR_CONTROL_OP("appleAccount", appleAccount);
}  // namespace
