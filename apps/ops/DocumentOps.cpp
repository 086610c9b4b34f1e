// Control ops of the document services: the user picks a document in the document picker.
#include "ControlOps.h"
#include "platform/DocumentPicker.h"

namespace {
// {"op": "pickDocument", "path": FILE}: the user picks FILE in the picker on screen; the app gets
// its own copy.
platform::Device::InputResult pickDocument(const std::string& op, const Json& line, controlops::Context&) {
    std::string path = controlops::stringField(line, op, "path");
    auto picker = platform::DocumentPickerController::onScreen();
    if (!picker) return std::string("no document picker is on screen");
    return picker->pick(path);
}
}  // namespace

TSR_CONTROL_OP("pickDocument", pickDocument);
