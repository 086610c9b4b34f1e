/*
 * Turns one line of JSON text into one call on the device or the application. handleLine parses
 * the text and checks its shape, then apply picks the branch by op name, reads the fields and
 * makes the call; a name without a branch is looked up in the controlops registry. Failures take
 * two ways that meet in error(): a BadLine or Json exception for a line that cannot be used, and a
 * returned InputResult text for an op that could not be done. Both leave the session running,
 * since quit alone yields Outcome::Quit.
 */
#include "ControlSession.h"

#include "ControlOps.h"

#include <optional>
#include <stdexcept>

#include "platform/Authorization.h"
#include "platform/Dispatch.h"
#include "platform/JsonLenient.h"
#include "platform/PhotoLibrary.h"

namespace {

using controlops::BadLine;
using controlops::field;
using controlops::optionalString;
using controlops::stringField;
using controlops::urlField;

// Matches the exact, case-sensitive name. An unknown one throws instead of falling back to Other,
// so a typing error in a control script shows up as an error event.
platform::NavigationType navigationType(const std::string& name) {
    using T = platform::NavigationType;
    if (name == "linkActivated") return T::LinkActivated;
    if (name == "formSubmitted") return T::FormSubmitted;
    if (name == "backForward") return T::BackForward;
    if (name == "reload") return T::Reload;
    if (name == "formResubmitted") return T::FormResubmitted;
    if (name == "other") return T::Other;
    throw BadLine("unknown navigationType \"" + name + "\"");
}

// Here nullopt is a valid answer, an action without a target frame, and not a failure; an unknown
// name throws.
std::optional<platform::FrameInfo> targetFrame(const std::string& name) {
    if (name == "main") return platform::FrameInfo{true};
    if (name == "sub") return platform::FrameInfo{false};
    if (name == "none") return std::nullopt;
    throw BadLine("unknown targetFrame \"" + name + "\"");
}

}  // namespace

// Keeps references only, so the device and the application must outlive the session.
ControlSession::ControlSession(platform::Device& device, platform::Application& application, LoopHooks hooks)
    : device_(device), application_(application), hooks_(std::move(hooks)) {
    // Each empty hook is filled on its own, so a caller may set just one. apply and endOfInput
    // call the hooks unchecked, and calling an empty std::function would throw.
    if (!hooks_.wait) hooks_.wait = [](double seconds) { platform::runFor(seconds); };
    if (!hooks_.idle) hooks_.idle = [] { platform::runUntilIdle(); };
}

void ControlSession::error(const std::string& text) { device_.emit({{"event", "error"}, {"text", text}}); }

ControlSession::Outcome ControlSession::handleLine(std::string_view text) {
    // Blank lines are skipped without an error event.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return Outcome::Continue;
    // Lines carry the page's JSON (a message body), lone surrogates included.
    Json line = tsrParseLenient(text);
    if (line.is_discarded()) {
        // substr stops at the end of the text: a 30-byte line is quoted whole, a 5000-byte one by
        // its first 200 bytes.
        error("not JSON: " + std::string(text.substr(0, 200)));
        return Outcome::Continue;
    }
    if (!line.is_object()) {
        error("a control line must be a JSON object");
        return Outcome::Continue;
    }
    // The object check above has to come first, as the key lookup here is meant for an object.
    auto op = line.find("op");
    if (op == line.end() || !op->is_string()) {
        error("missing field \"op\"");
        return Outcome::Continue;
    }
    // Field readers and op handlers may throw from deep inside apply; catching here turns that
    // into one error event and lets the next line be handled.
    try {
        return apply(op->get<std::string>(), line);
    } catch (const BadLine& bad) {
        error(bad.what());
    } catch (const Json::exception& bad) {
        error(std::string("bad field value: ") + bad.what());
    }
    return Outcome::Continue;
}

ControlSession::Outcome ControlSession::apply(const std::string& op, const Json& line) {
    // Stays nullopt for branches that assign nothing, such as app, wait and idle, so the check at
    // the end reports nothing for them.
    platform::Device::InputResult result;
    if (op == "message") {
        std::string name = optionalString(line, op, "name").value_or("tessaro");
        result = device_.postScriptMessage(name, field(line, op, "body"));
    } else if (op == "pageReturns") {
        // The key must be present even for null: {"op":"pageReturns"} is an error, while
        // "value":null queues a null return.
        const Json& value = field(line, op, "value");
        if (!value.is_string() && !value.is_null()) throw BadLine("field \"value\" of op \"pageReturns\" must be a string or null");
        result = device_.queuePageReturn(value);
    } else if (op == "app") {
        std::string name = stringField(line, op, "event");
        auto event = platform::appEventFromName(name);
        if (!event) throw BadLine("unknown app event \"" + name + "\"");
        application_.sendEvent(*event);
    } else if (op == "openURL") {
        platform::Url url = urlField(line, op, "url");
        // Holds just the keys the line supplies; an annotation of null counts as not given.
        Json options = Json::object();
        if (auto source = optionalString(line, op, "sourceApplication")) options["sourceApplication"] = *source;
        if (auto it = line.find("annotation"); it != line.end() && !it->is_null()) options["annotation"] = *it;
        application_.openURL(url, options);
    } else if (op == "navigate") {
        platform::NavigationAction action;
        action.request = platform::UrlRequest(urlField(line, op, "url"));
        action.navigationType = navigationType(stringField(line, op, "navigationType"));
        if (line.contains("mainDocumentURL")) action.request.mainDocumentURL = urlField(line, op, "mainDocumentURL");
        // A navigation defaults to the main frame, whereas openWindow below defaults to "none".
        action.targetFrame = targetFrame(optionalString(line, op, "targetFrame").value_or("main"));
        result = device_.startPageNavigation(action);
    } else if (op == "request") {
        result = device_.requestSchemeURL(urlField(line, op, "url"));
    } else if (op == "failLoad") {
        result = device_.failCurrentLoad(stringField(line, op, "error"));
    } else if (op == "crash") {
        result = device_.terminateWebContent();
    } else if (op == "dialog") {
        std::string kind = stringField(line, op, "kind");
        using K = platform::Device::DialogKind;
        K dialog = K::Alert;
        if (kind == "alert") dialog = K::Alert;
        else if (kind == "confirm") dialog = K::Confirm;
        else if (kind == "prompt") dialog = K::Prompt;
        else throw BadLine("unknown dialog kind \"" + kind + "\"");
        result = device_.runPageDialog(dialog, stringField(line, op, "message"), optionalString(line, op, "defaultText"));
    } else if (op == "openWindow") {
        platform::NavigationAction action;
        action.request = platform::UrlRequest(urlField(line, op, "url"));
        action.navigationType = platform::NavigationType::LinkActivated;
        action.targetFrame = targetFrame(optionalString(line, op, "targetFrame").value_or("none"));
        result = device_.openPageWindow(action);
    } else if (op == "closeWindow") {
        result = device_.closePageWindow();
    } else if (op == "tap") {
        // A sheet, picker or toast on screen takes the tap before the alerts.
        if (!device_.offerTap(line))
            result = device_.tapAlertButton(stringField(line, op, "button"), optionalString(line, op, "text"));
    } else if (op == "wait") {
        const Json& ms = field(line, op, "ms");
        // The type test runs first, so get<double> is reached only for a number.
        if (!ms.is_number() || ms.get<double>() < 0) throw BadLine("field \"ms\" of op \"wait\" must be a number of 0 or more");
        // The line gives milliseconds and the hook takes seconds: 250 becomes 0.25. The main loop
        // turns inside this call, so apply returns only after the wait.
        hooks_.wait(ms.get<double>() / 1000.0);
    } else if (op == "idle") {
        hooks_.idle();
    } else if (op == "script") {
        result = device_.runPageScript(stringField(line, op, "source"));
    } else if (op == "addMedia") {
        auto added = platform::PhotoLibrary::current()->addMedia(stringField(line, op, "path"), optionalString(line, op, "id"),
                                                                 optionalString(line, op, "name"),
                                                                 optionalString(line, op, "created"));
        // Thrown in the same "op: reason" form that the end of this method builds, and before the
        // mediaAdded event, so a failed import sends one error and no URL.
        if (!added.url) throw BadLine("addMedia: " + added.error);
        device_.emit({{"event", "mediaAdded"}, {"url", *added.url}});
    } else if (op == "authorize") {
        std::string service = stringField(line, op, "service");
        // Both names are checked before authorize is called, so a bad line changes no
        // authorization.
        if (service != "photos" && service != "camera" && service != "location" && service != "notifications")
            throw BadLine("unknown service \"" + service + "\"");
        std::string name = stringField(line, op, "status");
        auto status = platform::Authorization::statusFromName(name);
        if (!status) throw BadLine("unknown status \"" + name + "\"");
        platform::Authorization::authorize(service, *status);
    } else if (op == "quit") {
        return Outcome::Quit;
    } else if (const auto* handler = controlops::find(op)) {
        // Reached after all built-in names have failed to match, so a registered op cannot replace
        // a built-in one. The context lives for this call only; a handler must not keep a
        // reference to it.
        controlops::Context context{device_, application_};
        result = (*handler)(op, line, context);
    } else {
        throw BadLine("unknown op \"" + op + "\"");
    }
    // A reason such as "no alert" for the op tap is sent as "tap: no alert".
    if (result) error(op + ": " + *result);
    return Outcome::Continue;
}

void ControlSession::endOfInput() { hooks_.idle(); }
