/*
 * Shows a picker for documents of given types and brings the chosen file into the app's container.
 * present() stores the tap handler and the optional drawing in shown_ and announces the picker;
 * pick() or cancel() then ends it and tells the delegate. A picked file is checked against the
 * types and copied by importIntoInbox() before the delegate hears of it, so the delegate receives
 * the URL of the copy, not of the source. The display hook and the list of shown pickers are
 * shared by the process.
 */
#include "platform/DocumentPicker.h"

#include <filesystem>
#include <mutex>

#include "platform/AppContainer.h"
#include "platform/Bundle.h"
#include "platform/DocumentTypes.h"
#include "platform/MimeType.h"

namespace platform {
namespace {
std::mutex displayMutex;
DocumentPickerController::Display& display() {
    static DocumentPickerController::Display hook;
    return hook;
}
std::vector<std::weak_ptr<DocumentPickerController>>& shownPickers() {
    static std::vector<std::weak_ptr<DocumentPickerController>> list;
    return list;
}
struct Shown {
    std::shared_ptr<void> tapTarget;
    std::shared_ptr<void> drawing;
};
}  // namespace

bool DocumentPickerController::isAvailable() { return true; }

void DocumentPickerController::setDisplay(Display hook) {
    std::lock_guard lock(displayMutex);
    display() = std::move(hook);
}

std::shared_ptr<DocumentPickerController> DocumentPickerController::onScreen() {
    auto& list = shownPickers();
    std::erase_if(list, [](const auto& weak) {
        auto p = weak.lock();
        return !p || !p->isShown();
    });
    return list.empty() ? nullptr : list.back().lock();
}

void DocumentPickerController::present() {
    dismiss();
    auto self = shared_from_this();
    std::weak_ptr<DocumentPickerController> weak = self;
    auto shown = std::make_shared<Shown>();
    if (Device::hasCurrent()) {
        shown->tapTarget = Device::current().showTapTarget([weak](const Json& tap) {
            auto picker = weak.lock();
            // value() throws on a JSON value that is not an object, hence the check before it. A
            // missing button yields null, which differs from "Cancel".
            if (!picker || !tap.is_object() || tap.value("button", Json()) != "Cancel") return false;
            picker->cancel();
            return true;
        });
    }
    // The hook is copied under the lock and called after its release, so it may call setDisplay()
    // itself.
    Display hook;
    {
        std::lock_guard lock(displayMutex);
        hook = display();
    }
    if (hook) shown->drawing = hook(self);
    shown_ = shown;
    shownPickers().push_back(weak);
    if (Device::hasCurrent()) {
        Json types = Json::array();
        for (const auto& t : documentTypes_) types.push_back(t);
        Device::current().emit({{"event", "documentPicker"}, {"types", std::move(types)}, {"mode", "import"}});
    }
}

void DocumentPickerController::dismiss() { shown_.reset(); }

// Judges by the file name, not the content. A name of unknown type counts as
// "application/octet-stream", which identifiers for any document such as "public.data" still
// accept. An empty type list offers nothing.
bool DocumentPickerController::offers(const std::string& path) const {
    std::string mime = mimeTypeForFileName(path).value_or("application/octet-stream");
    for (const auto& type : documentTypes_)
        if (mimeTypeConformsTo(mime, type)) return true;
    return false;
}

Device::InputResult DocumentPickerController::pick(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return "no file at " + path;
    if (!offers(path)) return "the picker does not offer " + path;
    // The copy is made while the picker is still up: a failure here, like the refusals above,
    // leaves it on screen and the delegate uncalled.
    auto copy = importIntoInbox(path);
    if (!copy) return "could not copy " + path + " into the app";
    auto keep = shared_from_this();
    dismiss();
    if (auto d = delegate.lock()) d->documentPickerDidPickDocumentAtURL(*this, Url::fileURLWithPath(*copy));
    return std::nullopt;
}

void DocumentPickerController::cancel() {
    // Keeps the picker alive if the delegate releases its last owner during the callback.
    // Dismissing first lets the delegate present it again from there.
    auto keep = shared_from_this();
    dismiss();
    if (auto d = delegate.lock()) d->documentPickerWasCancelled(*this);
}

std::optional<std::string> importIntoInbox(const std::string& path) {
    namespace fs = std::filesystem;
    std::string identifier = Bundle::mainBundle() ? Bundle::mainBundle()->bundleIdentifier() : "";
    fs::path inbox = fs::path(AppContainer::tmpPath()) / ((identifier.empty() ? "app" : identifier) + "-Inbox");
    std::error_code ec;
    fs::create_directories(inbox, ec);
    if (ec) return std::nullopt;
    fs::path name = fs::path(path).filename();
    fs::path target = inbox / name;
    // With "report.pdf" taken, tries "report-1.pdf", then "report-2.pdf". Only the last extension
    // is split off: "a.tar.gz" becomes "a.tar-1.gz". An error from exists() reads as false and
    // ends the loop.
    for (int n = 1; fs::exists(target, ec); ++n)
        target = inbox / (name.stem().string() + "-" + std::to_string(n) + name.extension().string());
    // Without an overwrite option, copy_file fails if the target has appeared since the check, so
    // an existing file is not replaced.
    fs::copy_file(path, target, ec);
    if (ec) return std::nullopt;
    return target.string();
}

}  // namespace platform
