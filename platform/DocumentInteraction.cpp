/*
 * Presents a document as a preview or as a menu of applications that take its type, and carries
 * out the user's answer. Both present methods first check that there is something to show, then
 * meet in show(), which ties the tap handler and the backend's drawing to shown_; dropping shown_
 * ends the presentation. A tap, or a direct call to openWith(), closes the menu and passes the
 * file to the launch hook. The backend and the list of shown controllers are shared by the whole
 * process, and the list holds weak pointers, so it keeps no controller alive.
 */
#include "platform/DocumentInteraction.h"

#include <algorithm>
#include <mutex>

#include "platform/DocumentTypes.h"
#include "platform/MimeType.h"

namespace platform {
namespace {
std::mutex backendMutex;
DocumentInteractionController::Backend& backend() {
    static DocumentInteractionController::Backend b;
    return b;
}
// Hands out a copy, so hooks run with the mutex released and one that calls setBackend() does not
// deadlock.
DocumentInteractionController::Backend currentBackend() {
    std::lock_guard lock(backendMutex);
    return backend();
}
std::vector<std::weak_ptr<DocumentInteractionController>>& shownControllers() {
    static std::vector<std::weak_ptr<DocumentInteractionController>> list;
    return list;
}
struct Shown {
    std::shared_ptr<void> tapTarget;
    std::shared_ptr<void> drawing;
};
const DocumentApp kSimulatedFilesApp{"org.tessaro.sim.files", "Files"};
}  // namespace

std::shared_ptr<DocumentInteractionController> DocumentInteractionController::interactionControllerWithURL(
    const Url& fileURL) {
    auto controller = std::make_shared<DocumentInteractionController>();
    controller->url = fileURL;
    controller->UTI = typeIdentifierForExtension(fileURL.pathExtension());
    return controller;
}

void DocumentInteractionController::setBackend(Backend b) {
    std::lock_guard lock(backendMutex);
    backend() = std::move(b);
}

std::string DocumentInteractionController::mimeType() const {
    auto mime = mimeTypeForTypeIdentifier(UTI);
    if (mime && *mime != "*/*" && mime->back() != '*') return *mime;
    return mimeTypeForFileName(path()).value_or("application/octet-stream");
}

std::vector<DocumentApp> DocumentInteractionController::applicationsFor(const std::string& mimeType,
                                                                        const std::string& path) {
    auto b = currentBackend();
    if (b.applications) return b.applications(mimeType, path);
    return {kSimulatedFilesApp};
}

std::shared_ptr<DocumentInteractionController> DocumentInteractionController::onScreen() {
    auto& list = shownControllers();
    // Dismissing or destroying a controller leaves its entry in the list; this sweep drops such
    // entries before the last one, the newest, is taken.
    std::erase_if(list, [](const auto& weak) {
        auto c = weak.lock();
        return !c || !c->isShown();
    });
    return list.empty() ? nullptr : list.back().lock();
}

bool DocumentInteractionController::presentPreviewAnimated(bool) {
    auto b = currentBackend();
    std::string mime = mimeType();
    bool can = b.canPreview ? b.canPreview(mime, path()) : mime != "application/octet-stream";
    if (!can) return false;
    if (auto d = delegate.lock()) presenter_ = d->documentInteractionControllerViewControllerForPreview(*this);
    show(Mode::Preview);
    return true;
}

bool DocumentInteractionController::presentOpenInMenuFromRect(Rect, const std::shared_ptr<View>&, bool) {
    // Filled before show(), which reads the application names from apps_ for its event.
    apps_ = applicationsFor(mimeType(), path());
    if (apps_.empty()) return false;
    show(Mode::OpenIn);
    return true;
}

// The controller must be owned by a shared_ptr, or shared_from_this() throws. An earlier
// presentation is ended first. The tap handler captures a weak pointer so that shown_ cannot keep
// its own controller alive.
void DocumentInteractionController::show(Mode mode) {
    dismiss();
    auto self = shared_from_this();
    std::weak_ptr<DocumentInteractionController> weak = self;
    auto shown = std::make_shared<Shown>();
    if (Device::hasCurrent()) {
        shown->tapTarget = Device::current().showTapTarget([weak, mode](const Json& tap) {
            auto c = weak.lock();
            if (!c || !tap.is_object() || !tap.contains("button") || !tap["button"].is_string()) return false;
            std::string button = tap["button"];
            if (button == (mode == Mode::Preview ? "Done" : "Cancel")) {
                c->dismiss();
                return true;
            }
            // openWith() returns nullopt on success, so a tap counts as handled when it names an
            // application in the menu. On a preview, a button other than "Done" returns false.
            return mode == Mode::OpenIn && !c->openWith(button).has_value();
        });
    }
    // shown_ is still null while the display hook runs, so isShown() answers false inside it.
    if (auto display = currentBackend().display) shown->drawing = display(self, mode);
    shown_ = shown;
    shownControllers().push_back(weak);
    if (!Device::hasCurrent()) return;
    if (mode == Mode::Preview) {
        Device::current().emit({{"event", "documentPreview"}, {"path", path()}, {"type", UTI}});
    } else {
        Json apps = Json::array();
        for (const auto& app : apps_) apps.push_back(app.name);
        Device::current().emit({{"event", "openIn"}, {"path", path()}, {"type", UTI}, {"apps", std::move(apps)}});
    }
}

void DocumentInteractionController::dismiss() { shown_.reset(); }

Device::InputResult DocumentInteractionController::openWith(const std::string& application) {
    auto it = std::find_if(apps_.begin(), apps_.end(),
                           [&](const DocumentApp& a) { return a.name == application || a.id == application; });
    // apps_ keeps its entries after the menu closes, so it is isShown() that refuses a late
    // answer.
    if (!isShown() || it == apps_.end()) return "no application \"" + application + "\" in the open-in menu";
    // Copied because the launch hook may present this controller again and replace apps_.
    DocumentApp app = *it;
    // Dismissing or launching may drop the last outside owner, yet path() is still read
    // afterwards.
    auto keep = shared_from_this();
    dismiss();
    auto launch = currentBackend().launch;
    bool launched = launch ? launch(app, path()) : true;
    if (Device::hasCurrent())
        Device::current().emit({{"event", "openedIn"}, {"app", app.name}, {"path", path()}, {"launched", launched}});
    return std::nullopt;
}

}  // namespace platform
