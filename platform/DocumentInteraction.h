// Document interaction: a preview of a file the app has, and the open-in menu of the other
// applications that take its type. On screen each is something the user (or the runner: tap
// "Done", tap an application's name, tap "Cancel") answers; the backend draws it and knows the
// applications. Without a backend (the simulated device) previews show every type the type
// database knows, and one simulated application, "Files", takes every file.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Device.h"
#include "platform/Geometry.h"
#include "platform/Url.h"
#include "platform/ViewController.h"

namespace platform {

struct DocumentApp {
    std::string id;
    std::string name;
};

class DocumentInteractionController;

class DocumentInteractionDelegate {
public:
    virtual ~DocumentInteractionDelegate() = default;
    // The controller the preview is presented from.
    virtual std::shared_ptr<ViewController> documentInteractionControllerViewControllerForPreview(
        DocumentInteractionController& controller) = 0;
};

class DocumentInteractionController : public std::enable_shared_from_this<DocumentInteractionController> {
public:
    static std::shared_ptr<DocumentInteractionController> interactionControllerWithURL(const Url& fileURL);

    Url url;
    std::string UTI;  // the type identifier; the MIME type comes from it
    std::weak_ptr<DocumentInteractionDelegate> delegate;

    std::string path() const { return url.path(); }
    // The MIME type of UTI, or of the file's extension when UTI names none.
    std::string mimeType() const;

    // False when nothing can show the document (the type cannot be previewed, or no application
    // takes it); nothing is shown then.
    bool presentPreviewAnimated(bool animated);
    bool presentOpenInMenuFromRect(Rect rect, const std::shared_ptr<View>& inView, bool animated);
    void dismiss();
    bool isShown() const { return shown_ != nullptr; }
    // The view controller the preview went over (set while it is shown).
    std::shared_ptr<ViewController> presenter() const { return presenter_.lock(); }

    // The user's answers: the application chosen in the open-in menu (by name or id).
    Device::InputResult openWith(const std::string& application);

    enum class Mode { Preview, OpenIn };
    // What a backend provides; each part left empty keeps the simulated behaviour.
    struct Backend {
        std::function<bool(const std::string& mimeType, const std::string& path)> canPreview;
        std::function<std::vector<DocumentApp>(const std::string& mimeType, const std::string& path)> applications;
        // Draws the preview or menu; what it returns keeps the drawing up.
        std::function<std::shared_ptr<void>(const std::shared_ptr<DocumentInteractionController>&, Mode)> display;
        // Starts the application with the file; false when it could not.
        std::function<bool(const DocumentApp& app, const std::string& path)> launch;
    };
    static void setBackend(Backend backend);
    static std::vector<DocumentApp> applicationsFor(const std::string& mimeType, const std::string& path);
    // The newest controller on screen, or null.
    static std::shared_ptr<DocumentInteractionController> onScreen();

    const std::vector<DocumentApp>& menuApplications() const { return apps_; }

private:
    void show(Mode mode);
    std::shared_ptr<void> shown_;
    std::weak_ptr<ViewController> presenter_;
    std::vector<DocumentApp> apps_;
};

}  // namespace platform
