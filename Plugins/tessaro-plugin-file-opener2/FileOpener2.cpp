/*
 * Opens a file for the page, either in a preview or through a menu of applications that can handle
 * it. The type identifier is worked out on the calling thread; building the URL, checking the file
 * and presenting happen on the main thread. The preview relies on this object as its delegate to
 * choose the view controller to present from. The page gets OK once something is shown, or an
 * error object with a status and message.
 */
#include "FileOpener2.h"

#include <filesystem>

#include "TSRCommandDelegate.h"
#include "TSRPluginClassRegistry.h"
#include "TSRViewController.h"
#include "platform/AppSandbox.h"
#include "platform/Dispatch.h"
#include "platform/DocumentTypes.h"
#include "platform/Log.h"

TSR_REGISTER_PLUGIN(FileOpener2)

namespace {
Json openError(const char* message) { return Json{{"status", "9"}, {"message", message}}; }

void removeAll(std::string& text, const std::string& what) {
    for (size_t at; (at = text.find(what)) != std::string::npos;) text.erase(at, what.size());
}

// A view counts as inside itself, and a null view is inside nothing.
bool isInside(const std::shared_ptr<platform::View>& view, const std::shared_ptr<platform::View>& ancestor) {
    for (auto v = view; v; v = v->superview())
        if (v == ancestor) return true;
    return false;
}
}  // namespace

FileOpener2::FileOpener2() { registerAction("open", &FileOpener2::open); }

void FileOpener2::open(const TSRInvokedUrlCommand& command) {
    const std::string path = command.stringAt(0);
    const std::string contentType = command.stringAt(1);
    const bool preview = command.arguments().size() > 2 ? command.boolAt(2, true) : true;
    tsrViewController_ = viewController();

    std::string identifier;
    // A given content type wins over the file name. Otherwise "/a/b.pdf" is looked up as "pdf",
    // and a path without a dot is passed whole.
    if (!contentType.empty()) {
        identifier = platform::typeIdentifierForMimeType(contentType);
    } else {
        size_t dot = path.rfind('.');
        identifier = platform::typeIdentifierForExtension(dot == std::string::npos ? path : path.substr(dot + 1));
    }

    // A strong reference, so the plug-in lives until the queued block has run and answered.
    auto self = std::static_pointer_cast<FileOpener2>(shared_from_this());
    const std::string callbackId = command.callbackId().value_or("");
    platform::dispatchMain([self, path, identifier, preview, callbackId] {
        std::optional<platform::Url> url;
        if (platform::percentDecode(path) == path) {
            TSRLog("Path parameter not encoded. Building file URL encoding it...");
            std::string plain = path;
            // The scheme is stripped because fileURLWithPath expects a bare path.
            removeAll(plain, "file://");
            url = platform::Url::fileURLWithPath(plain);
        } else {
            TSRLog("Path parameter already encoded. Building file URL without encoding it...");
            url = platform::Url::parse(path);
            // A path written with escapes but without a scheme names a file all the same.
            if (!url) url = platform::Url::fileURLWithPath(platform::percentDecode(path));
        }
        self->localFile_ = url->path();
        TSRLog("looking for file at %s", url->absoluteString().c_str());

        auto send = [&](TSRPluginResult result) { self->sendResult(result, callbackId); };
        // With an error code, exists() reports trouble as "not there" instead of throwing out of
        // the main-thread block.
        std::error_code ec;
        // A file the app sandbox keeps the page from is answered as one that is not there.
        if (path.empty() || !url->isFileURL() || !std::filesystem::exists(self->localFile_, ec) ||
            !platform::AppSandbox::mayRead(self->localFile_, "the file opener")) {
            send(TSRPluginResult(TSRCommandStatus_ERROR, openError("File does not exist")));
            return;
        }
        // Held in a member so that the controller outlives this block while its preview or menu is
        // on screen. The delegate must be in place before presenting, as the preview asks it for a
        // presenter.
        self->controller_ = platform::DocumentInteractionController::interactionControllerWithURL(*url);
        self->controller_->delegate = self;
        self->controller_->UTI = identifier;
        bool shown = false;
        if (preview) {
            shown = self->controller_->presentPreviewAnimated(false);
        } else {
            // The page's controller may have gone since the command arrived, in which case the
            // view is null and the screen's size is used.
            auto vc = self->tsrViewController_.lock();
            auto view = vc && vc->isViewLoaded() ? vc->view() : nullptr;
            // The view's bounds; the screen's when the view was never loaded.
            platform::Rect bounds;
            if (view) {
                bounds = view->bounds();
            } else if (platform::Device::hasCurrent()) {
                platform::Size screen = platform::Device::current().profile().screen;
                bounds = {0, 0, screen.width, screen.height};
            }
            shown = self->controller_->presentOpenInMenuFromRect({0, 0, bounds.width, bounds.height}, view, true);
        }
        // The result tells whether something was presented, not what the user then did with it.
        if (shown) send(TSRPluginResult(TSRCommandStatus_OK, ""));
        else send(TSRPluginResult(TSRCommandStatus_ERROR, openError("Could not handle UTI")));
    });
}

std::shared_ptr<platform::ViewController> FileOpener2::documentInteractionControllerViewControllerForPreview(
    platform::DocumentInteractionController&) {
    std::shared_ptr<platform::ViewController> presenter = tsrViewController_.lock();
    if (platform::Device::hasCurrent()) {
        auto window = platform::Device::current().keyWindow();
        // The page's own controller is kept only if its view is in the key window; otherwise that
        // window's root controller steps in, so the preview appears where the user is looking.
        if (window && (!presenter || !isInside(presenter->view(), window->view())))
            presenter = window->rootViewController();
    }
    while (presenter && presenter->presentedViewController()) presenter = presenter->presentedViewController();
    // The walk above ends at the topmost presented controller, since one that is already
    // presenting cannot present another. The result is null when there is neither a page
    // controller nor a key window.
    return presenter;
}
