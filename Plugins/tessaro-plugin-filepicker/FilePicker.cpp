/*
 * Lets the page ask whether a document picker can be shown and have the user pick one document. A
 * pick spans several calls: pickFile stores the command, turns the arguments into a type list and
 * presents the picker, then a delegate method reports the chosen path or "canceled". Both delegate
 * methods go through answer, which finds the callback id in the stored command.
 */
#include "FilePicker.h"

#include "TSRPluginClassRegistry.h"

TSR_REGISTER_PLUGIN(FilePicker)

namespace {
bool isTablet() {
    // rfind with position 0 can match only at the start, so this is a prefix test.
    return platform::Device::hasCurrent() && platform::Device::current().profile().model.rfind("iPad", 0) == 0;
}
// Fractions are cut toward zero: 12.7 and "12.7" both give 12. Text without leading digits, null
// and other kinds give 0, so a missing coordinate becomes 0.
double integerValue(const Json& value) {
    if (value.is_number()) return static_cast<double>(static_cast<long long>(value.get<double>()));
    if (value.is_string()) return static_cast<double>(std::atoll(value.get<std::string>().c_str()));
    return 0;
}
}  // namespace

FilePicker::FilePicker() {
    registerAction("isAvailable", &FilePicker::isAvailable);
    registerAction("pickFile", &FilePicker::pickFile);
}

void FilePicker::isAvailable(const TSRInvokedUrlCommand& command) {
    sendResult(TSRPluginResult::resultWithStatusMessageAsBool(TSRCommandStatus_OK,
                                                              platform::DocumentPickerController::isAvailable()),
               command.callbackId());
}

void FilePicker::pickFile(const TSRInvokedUrlCommand& command) {
    // Must be stored before any call to answer, which takes the callback id from it.
    command_ = command;
    const Json& arguments = command.arguments();
    position_ = {};
    if (isTablet() && arguments.size() > 1 && arguments[1].is_object()) {
        const Json& p = arguments[1];
        position_ = {integerValue(p.value("x", Json())), integerValue(p.value("y", Json())),
                     integerValue(p.value("width", Json())), integerValue(p.value("height", Json()))};
    }
    Json types = arguments.empty() ? Json() : arguments[0];
    std::vector<std::string> documentTypes;
    bool supported = true;
    // Covers both an omitted argument and an explicit null.
    if (types.is_null()) {
        documentTypes = {"public.data"};
    } else if (types.is_string()) {
        documentTypes = {types.get<std::string>()};
    } else if (types.is_array()) {
        // Entries that are not strings are dropped: ["public.image", 5] leaves one type.
        for (const auto& t : types)
            if (t.is_string()) documentTypes.push_back(t.get<std::string>());
    } else {
        supported = false;
        answer(TSRPluginResult(TSRCommandStatus_ERROR, "not supported"));
    }
    if (!platform::DocumentPickerController::isAvailable()) {
        answer(TSRPluginResult(TSRCommandStatus_ERROR, "your device can't show the file picker"));
        return;
    }
    if (!supported) return;
    pluginResult_ = TSRPluginResult(TSRCommandStatus_NO_RESULT, nullptr);
    pluginResult_.setKeepCallbackAsBool(true);
    picker_ = std::make_shared<platform::DocumentPickerController>(std::move(documentTypes));
    // shared_from_this requires this plugin to be owned by a shared_ptr already.
    picker_->delegate = std::static_pointer_cast<FilePicker>(shared_from_this());
    // Full screen over the app's view controller; the device draws it.
    picker_->present();
}

void FilePicker::answer(TSRPluginResult result) {
    // Marks the answer as final, so the callback is not kept for more results.
    result.setKeepCallbackAsBool(false);
    pluginResult_ = result;
    sendResult(result, command_.callbackId());
}

void FilePicker::documentPickerDidPickDocumentAtURL(platform::DocumentPickerController&, const platform::Url& url) {
    answer(TSRPluginResult(TSRCommandStatus_OK, url.path()));
}

void FilePicker::documentPickerWasCancelled(platform::DocumentPickerController&) {
    answer(TSRPluginResult(TSRCommandStatus_ERROR, "canceled"));
}
