// The file picker: the user chooses a document of the given types from the device's document
// providers; the answer is the path of the app's own copy of it.
#pragma once
#include <memory>
#include <optional>

#include "TSRPlugin.h"
#include "platform/DocumentPicker.h"
#include "platform/Geometry.h"

class FilePicker : public TSRPlugin, public platform::DocumentPickerDelegate {
public:
    TSR_PLUGIN_CLASS(FilePicker)
    FilePicker();

    void isAvailable(const TSRInvokedUrlCommand& command);
    void pickFile(const TSRInvokedUrlCommand& command);

    void documentPickerDidPickDocumentAtURL(platform::DocumentPickerController& picker,
                                            const platform::Url& url) override;
    void documentPickerWasCancelled(platform::DocumentPickerController& picker) override;

    // Where a tablet's popover would point (zero on a phone).
    platform::Rect position() const { return position_; }

private:
    void answer(TSRPluginResult result);
    TSRInvokedUrlCommand command_;
    TSRPluginResult pluginResult_;
    platform::Rect position_;
    std::shared_ptr<platform::DocumentPickerController> picker_;
};
