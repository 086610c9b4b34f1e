/*
 * Shows documents over the app and picks new ones, through hooks that installGtkDocumentViews()
 * sets and removeGtkDocumentViews() clears. Previews and the open-in menu are overlay layers on
 * the current device's window, while picking uses the native file chooser. Each display function
 * returns an owning handle: the view stays up while the handle lives and is taken down when it is
 * dropped. User actions go through dispatchMain(), so a controller can drop its handle without
 * destroying a widget that is still handling its own signal.
 */
#include "platform/gtk/GtkDocumentViews.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "platform/Dispatch.h"
#include "platform/DocumentInteraction.h"
#include "platform/DocumentPicker.h"
#include "platform/DocumentTypes.h"
#include "platform/GLibPtr.h"
#include "platform/Log.h"
#include "platform/gtk/GtkDevice.h"
#include "platform/gtk/GtkPdfPages.h"

namespace platform {
namespace {

// Null when there is no current device, when it is not a GTK one, or when its window has no
// overlay as child. The callers then show nothing and return null.
GtkOverlay* windowOverlay() {
    auto* device = Device::hasCurrent() ? dynamic_cast<GtkDevice*>(&Device::current()) : nullptr;
    GtkWidget* root = device && device->gtkWindow() ? gtk_window_get_child(device->gtkWindow()) : nullptr;
    return root && GTK_IS_OVERLAY(root) ? GTK_OVERLAY(root) : nullptr;
}

// A layer over the app, removed with the object.
class Layer {
public:
    // The overlay takes ownership of the new widget here; this object keeps plain pointers and
    // only decides when it is removed.
    Layer(GtkOverlay* overlay, GtkWidget* widget) : overlay_(overlay), widget_(widget) {
        gtk_overlay_add_overlay(overlay_, widget_);
    }
    ~Layer() {
        if (gtk_widget_get_parent(widget_) == GTK_WIDGET(overlay_)) gtk_overlay_remove_overlay(overlay_, widget_);
    }
    // A copy would remove the same widget a second time.
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

private:
    GtkOverlay* overlay_;
    GtkWidget* widget_;
};

// Runs `action` after the click has been handled (the layer may go with it).
template <typename Action>
void onClick(GtkWidget* button, Action action) {
    // The closure of the signal owns this heap copy, and the destroy notifier below deletes it
    // when the button goes.
    auto* held = new Action(std::move(action));
    g_signal_connect_data(
        button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
            // Copied for each click, because the button and its held action may be destroyed
            // before the dispatched one runs.
            Action copy = *static_cast<Action*>(data);
            dispatchMain(std::move(copy));
        }),
        held, [](gpointer data, GClosure*) { delete static_cast<Action*>(data); }, GConnectFlags(0));
}

std::optional<std::string> contentTypeOf(const std::string& mimeType) {
    GCharPtr type(g_content_type_from_mime_type(mimeType.c_str()));
    if (!type) return std::nullopt;
    return std::string(type.get());
}

// ---- preview ----

GtkWidget* previewContent(const DocumentInteractionController& controller) {
    const std::string mime = controller.mimeType();
    // rfind() from position 0 can match only at the start, so this tests for the prefix:
    // "image/png" passes and "x-image/png" does not.
    if (mime.rfind("image/", 0) == 0) {
        GtkWidget* picture = gtk_picture_new_for_filename(controller.path().c_str());
        gtk_picture_set_can_shrink(GTK_PICTURE(picture), TRUE);
        gtk_widget_set_vexpand(picture, TRUE);
        return picture;
    }
    // The web engine's own PDF viewer draws nothing in an embedded view: poppler draws the pages.
    if (mime == "application/pdf") {
        std::string error;
        // A null result leaves the reason in `error`; the preview then opens with a short notice
        // in place of the pages, so Done still works.
        if (GtkWidget* pages = gtkPdfPagesNew(controller.path(), &error)) return pages;
        TSRLog("Could not show the PDF %s: %s", controller.path().c_str(), error.c_str());
        GtkWidget* label = gtk_label_new("This PDF cannot be shown.");
        gtk_widget_set_vexpand(label, TRUE);
        return label;
    }
    // Text, HTML and media: the web engine shows them as a browser would.
    GtkWidget* web = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, nullptr));
    gtk_widget_set_vexpand(web, TRUE);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web), controller.url.absoluteString().c_str());
    return web;
}

std::shared_ptr<void> showPreview(const std::shared_ptr<DocumentInteractionController>& controller) {
    GtkOverlay* overlay = windowOverlay();
    if (!overlay) return nullptr;
    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(page, "tsr-document-preview");
    gtk_widget_set_name(page, "tsr-document-preview");
    GtkWidget* bar = gtk_center_box_new();
    gtk_widget_add_css_class(bar, "tsr-document-bar");
    GtkWidget* done = gtk_button_new_with_label("Done");
    // The button holds the controller weakly. A strong reference inside the widget could keep the
    // controller alive for as long as its own preview, and neither would be released.
    std::weak_ptr<DocumentInteractionController> weak = controller;
    onClick(done, [weak] {
        if (auto c = weak.lock()) c->dismiss();
    });
    gtk_center_box_set_start_widget(GTK_CENTER_BOX(bar), done);
    gtk_center_box_set_center_widget(GTK_CENTER_BOX(bar), gtk_label_new(controller->url.lastPathComponent().c_str()));
    gtk_box_append(GTK_BOX(page), bar);
    gtk_box_append(GTK_BOX(page), previewContent(*controller));
    // Returned as shared_ptr<void>, which still runs the Layer destructor, so the holder closes
    // the preview without knowing its type.
    return std::make_shared<Layer>(overlay, page);
}

// ---- open-in menu ----

std::shared_ptr<void> showOpenIn(const std::shared_ptr<DocumentInteractionController>& controller) {
    GtkOverlay* overlay = windowOverlay();
    if (!overlay) return nullptr;
    GtkWidget* backdrop = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(backdrop, "tsr-alert-backdrop");
    GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_widget_add_css_class(card, "tsr-alert-card");
    // The card claims the full height but is aligned to the end of it, which puts it at the bottom
    // of the backdrop.
    gtk_widget_set_valign(card, GTK_ALIGN_END);
    gtk_widget_set_vexpand(card, TRUE);
    gtk_box_append(GTK_BOX(backdrop), card);
    GtkWidget* heading = gtk_label_new(("Open \"" + controller->url.lastPathComponent() + "\" in").c_str());
    gtk_widget_add_css_class(heading, "tsr-alert-title");
    gtk_box_append(GTK_BOX(card), heading);
    std::weak_ptr<DocumentInteractionController> weak = controller;
    for (const auto& app : controller->menuApplications()) {
        GtkWidget* button = gtk_button_new_with_label(app.name.c_str());
        // The id is copied into the action, since `app` refers to an entry of a list that need not
        // outlive this loop.
        onClick(button, [weak, id = app.id] {
            if (auto c = weak.lock()) c->openWith(id);
        });
        gtk_box_append(GTK_BOX(card), button);
    }
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    onClick(cancel, [weak] {
        if (auto c = weak.lock()) c->dismiss();
    });
    gtk_box_append(GTK_BOX(card), cancel);
    return std::make_shared<Layer>(overlay, backdrop);
}

std::vector<DocumentApp> desktopApplications(const std::string& mimeType, const std::string&) {
    std::vector<DocumentApp> apps;
    auto type = contentTypeOf(mimeType);
    // A MIME type without a content type gives an empty list, the same as a type no application
    // handles.
    if (!type) return apps;
    GList* list = g_app_info_get_all_for_type(type->c_str());
    for (GList* l = list; l; l = l->next) {
        auto* info = G_APP_INFO(l->data);
        const char* id = g_app_info_get_id(info);
        // GIO may have no id for an application, so its name stands in and the string is never
        // built from null.
        apps.push_back({id ? id : g_app_info_get_name(info), g_app_info_get_name(info)});
    }
    // The caller owns both the list and a reference to each entry. The names were copied above, so
    // they can all go.
    g_list_free_full(list, g_object_unref);
    return apps;
}

// A DocumentApp carries only strings, so the installed applications are searched again by id.
// False means that the application is no longer found or that the launch failed; only the failed
// launch is logged.
bool launchDesktopApplication(const DocumentApp& app, const std::string& path) {
    GAppInfo* chosen = nullptr;
    GList* all = g_app_info_get_all();
    for (GList* l = all; l && !chosen; l = l->next) {
        const char* id = g_app_info_get_id(G_APP_INFO(l->data));
        // Takes a reference of its own, because freeing the list below drops the one the list
        // holds.
        if (id && app.id == id) chosen = G_APP_INFO(g_object_ref(l->data));
    }
    g_list_free_full(all, g_object_unref);
    GObjectPtr<GAppInfo> info(chosen);
    if (!info) return false;
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    // A one-element list on the stack is enough, as GIO reads it during the call; it must not be
    // freed with the list functions.
    GList files{file.get(), nullptr, nullptr};
    GError* raw = nullptr;
    gboolean ok = g_app_info_launch(info.get(), &files, nullptr, &raw);
    GErrorPtr error(raw);
    if (!ok) TSRLog("Could not open %s in %s: %s", path.c_str(), app.name.c_str(), error ? error->message : "");
    return ok;
}

// ---- document picker ----

class Chooser {
public:
    // Takes over the caller's reference to the dialog and gives it up in the destructor.
    explicit Chooser(GtkFileChooserNative* native) : native_(native) {}
    ~Chooser() {
        // Native dialogs are not widgets in the window's tree, so closing the window would not
        // free this one. Destroying hides it, and the unref then releases the memory.
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native_));
        g_object_unref(native_);
    }
    Chooser(const Chooser&) = delete;
    Chooser& operator=(const Chooser&) = delete;

private:
    GtkFileChooserNative* native_;
};

// Weak, so an open dialog does not keep its picker alive.
struct ChooserContext {
    std::weak_ptr<DocumentPickerController> picker;
};

std::shared_ptr<void> showChooser(const std::shared_ptr<DocumentPickerController>& picker) {
    auto* device = Device::hasCurrent() ? dynamic_cast<GtkDevice*>(&Device::current()) : nullptr;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        "Choose a Document", device ? device->gtkWindow() : nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "Open", "Cancel");
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "Documents");
    for (const auto& type : picker->documentTypes()) {
        auto mime = mimeTypeForTypeIdentifier(type);
        // Identifiers without a known MIME type add no rule. The filter lets through files that
        // match at least one of the rules added.
        if (mime) gtk_file_filter_add_mime_type(filter, mime->c_str());
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(native), filter);
    // The chooser holds its own reference to the filter from here on.
    g_object_unref(filter);
    auto* context = new ChooserContext{picker};
    g_signal_connect_data(
        native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
            auto picker = static_cast<ChooserContext*>(data)->picker;
            std::optional<std::string> path;
            if (response == GTK_RESPONSE_ACCEPT) {
                GObjectPtr<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
                // A file on a remote location may have no local path. The path then stays unset
                // and the choice is treated as a cancel.
                GCharPtr local(file ? g_file_get_path(file.get()) : nullptr);
                if (local) path = local.get();
            }
            // Runs after the response handler has returned: finishing the picker may drop its
            // Chooser, which destroys the dialog that is still sending this signal.
            dispatchMain([picker, path] {
                auto p = picker.lock();
                // The picker may have been released or closed between the click and this call, and
                // it must not be answered then.
                if (!p || !p->isShown()) return;
                if (!path) {
                    p->cancel();
                } else if (auto problem = p->pick(*path)) {
                    TSRLog("Could not import the picked document: %s", problem->c_str());
                    p->cancel();
                }
            });
        }),
        context, [](gpointer data, GClosure*) { delete static_cast<ChooserContext*>(data); }, GConnectFlags(0));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    return std::make_shared<Chooser>(native);
}

}  // namespace

// Must be undone with removeGtkDocumentViews(), as the GTK device does in its constructor and
// destructor.
void installGtkDocumentViews() {
    DocumentInteractionController::Backend backend;
    backend.canPreview = [](const std::string& mimeType, const std::string&) {
        // Unidentified binary data is the one type refused a preview; previewContent() has a way
        // to handle the others.
        return mimeType != "application/octet-stream";
    };
    backend.applications = &desktopApplications;
    backend.launch = &launchDesktopApplication;
    backend.display = [](const std::shared_ptr<DocumentInteractionController>& controller,
                         DocumentInteractionController::Mode mode) {
        return mode == DocumentInteractionController::Mode::Preview ? showPreview(controller) : showOpenIn(controller);
    };
    DocumentInteractionController::setBackend(std::move(backend));
    DocumentPickerController::setDisplay(&showChooser);
}

void removeGtkDocumentViews() {
    // A default Backend replaces the callbacks set above, so the controllers no longer reach the
    // GTK functions.
    DocumentInteractionController::setBackend({});
    DocumentPickerController::setDisplay(nullptr);
}

}  // namespace platform
