// The document picker in import mode: the user chooses a document of the given types from the
// device's document providers and the app gets a copy inside its own container. On screen it is
// something the user (or the runner: pickDocument {path}, tap "Cancel") answers; the backend may
// draw it (setDisplay) and call pick or cancel itself.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Device.h"
#include "platform/Url.h"

namespace platform {

class DocumentPickerController;

class DocumentPickerDelegate {
public:
    virtual ~DocumentPickerDelegate() = default;
    virtual void documentPickerDidPickDocumentAtURL(DocumentPickerController& picker, const Url& url) = 0;
    virtual void documentPickerWasCancelled(DocumentPickerController& picker) = 0;
};

class DocumentPickerController : public std::enable_shared_from_this<DocumentPickerController> {
public:
    DocumentPickerController(std::vector<std::string> documentTypes) : documentTypes_(std::move(documentTypes)) {}

    // Whether the device offers a document picker.
    static bool isAvailable();

    const std::vector<std::string>& documentTypes() const { return documentTypes_; }
    std::weak_ptr<DocumentPickerDelegate> delegate;

    // Puts the picker on screen (event "documentPicker").
    void present();
    void dismiss();
    bool isShown() const { return shown_ != nullptr; }

    // The user picks the file at this device path: a copy goes into the app's container
    // (tmp/<bundle id>-Inbox) and the delegate gets its URL. nullopt when done, else why not.
    Device::InputResult pick(const std::string& path);
    void cancel();
    // Whether the picker offers a file of that name (its type is one of the document types).
    bool offers(const std::string& path) const;

    static std::shared_ptr<DocumentPickerController> onScreen();
    using Display = std::function<std::shared_ptr<void>(const std::shared_ptr<DocumentPickerController>&)>;
    static void setDisplay(Display display);

private:
    std::vector<std::string> documentTypes_;
    std::shared_ptr<void> shown_;
};

// Copies a picked file into the app's inbox folder under a name not yet taken; the copy's path,
// or nullopt when it could not be made.
std::optional<std::string> importIntoInbox(const std::string& path);

}  // namespace platform
