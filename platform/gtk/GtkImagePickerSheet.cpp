/*
 * Builds the picker as widgets laid over the app's window: a backdrop in the window's root overlay
 * with a card at its lower edge. Each button owns a Choice, and a click queues a main-thread task
 * that hands it to the controller as pick or cancel. The buttons and tasks hold the controller
 * weakly, so it may go away first. Destroying the returned token takes the backdrop off again, so
 * the caller decides how long the sheet stays.
 */
#include "platform/gtk/GtkImagePickerSheet.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "platform/Camera.h"
#include "platform/Dispatch.h"
#include "platform/GLibPtr.h"
#include "platform/PhotoLibrary.h"
#include "platform/gtk/GtkDevice.h"

namespace platform {
namespace {

constexpr int kThumbnail = 96;

class Sheet {
public:
    Sheet(GtkOverlay* overlay, GtkWidget* widget) : overlay_(overlay), widget_(widget) {}
    ~Sheet() {
        if (gtk_widget_get_parent(widget_) == GTK_WIDGET(overlay_)) gtk_overlay_remove_overlay(overlay_, widget_);
    }
    // One Sheet stands for one widget on screen; a copy going away would take it down while the
    // other still stood.
    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;

private:
    GtkOverlay* overlay_;
    GtkWidget* widget_;
};

// What a button of the sheet does, run after the click has been handled (the sheet goes with it).
struct Choice {
    std::weak_ptr<ImagePickerController> picker;
    // Left empty by the camera's shutter and by Cancel, which have no library asset to name.
    std::optional<std::string> assetId;
    bool cancel = false;
};

void onChoice(GtkButton*, gpointer data) {
    // Copied because the button's own Choice is freed with its signal connection, which may happen
    // before the queued task runs.
    Choice choice = *static_cast<Choice*>(data);
    dispatchMain([choice] {
        auto picker = choice.picker.lock();
        // Two quick clicks queue two tasks; if the first one closes the picker, the second stops
        // here.
        if (!picker || !picker->isShown()) return;
        if (choice.cancel)
            picker->cancel();
        else
            picker->pick(choice.assetId);
    });
}

void connectChoice(GtkWidget* button, Choice choice) {
    // The connection owns the heap copy and deletes it when the closure is released.
    g_signal_connect_data(button, "clicked", G_CALLBACK(onChoice), new Choice(std::move(choice)),
                          [](gpointer data, GClosure*) { delete static_cast<Choice*>(data); }, GConnectFlags(0));
}

GtkWidget* thumbnail(const PhotoAsset& asset) {
    GError* raw = nullptr;
    // TRUE keeps the proportions within the 96 pixel square: a 4000 by 3000 photo loads as 96 by
    // 72.
    GObjectPtr<GdkPixbuf> loaded(
        gdk_pixbuf_new_from_file_at_scale(asset.storagePath.c_str(), kThumbnail, kThumbnail, TRUE, &raw));
    GErrorPtr error(raw);
    if (!loaded) return gtk_label_new(asset.fileName.c_str());  // a video, or nothing a loader reads
    GObjectPtr<GdkPixbuf> upright(gdk_pixbuf_apply_embedded_orientation(loaded.get()));
    // Turning the picture can fail and give null; the picture as loaded is then used.
    GObjectPtr<GdkTexture> texture(gdk_texture_new_for_pixbuf(upright ? upright.get() : loaded.get()));
    GtkWidget* picture = gtk_picture_new_for_paintable(GDK_PAINTABLE(texture.get()));
    gtk_widget_set_size_request(picture, kThumbnail, kThumbnail);
    return picture;
}

}  // namespace

std::shared_ptr<void> showGtkImagePickerSheet(const std::shared_ptr<ImagePickerController>& picker) {
    auto* device = Device::hasCurrent() ? dynamic_cast<GtkDevice*>(&Device::current()) : nullptr;
    GtkWidget* root = device && device->gtkWindow() ? gtk_window_get_child(device->gtkWindow()) : nullptr;
    // Null tells the caller that nothing was drawn: no current GtkDevice, no window, or a window
    // whose child is not an overlay.
    if (!root || !GTK_IS_OVERLAY(root)) return nullptr;

    GtkWidget* backdrop = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(backdrop, "tsr-alert-backdrop");
    GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_widget_add_css_class(card, "tsr-alert-card");
    gtk_widget_set_valign(card, GTK_ALIGN_END);
    // The card claims all the spare height of the backdrop and is aligned to the end of it;
    // without this it would sit at the top.
    gtk_widget_set_vexpand(card, TRUE);
    gtk_box_append(GTK_BOX(backdrop), card);

    const bool camera = picker->sourceType == static_cast<int>(ImagePickerSource::Camera);
    std::string title = picker->navigationTitle.empty() ? (camera ? "Camera" : "Photos") : picker->navigationTitle;
    GtkWidget* heading = gtk_label_new(title.c_str());
    gtk_widget_add_css_class(heading, "tsr-alert-title");
    gtk_box_append(GTK_BOX(card), heading);

    std::weak_ptr<ImagePickerController> weak = picker;
    if (camera) {
        GtkWidget* shutter = gtk_button_new_with_label("Take Photo");
        gtk_widget_set_name(shutter, "tsr-picker-shutter");
        connectChoice(shutter, {weak, std::nullopt, false});
        gtk_box_append(GTK_BOX(card), shutter);
    } else {
        GtkWidget* grid = gtk_flow_box_new();
        gtk_flow_box_set_selection_mode(GTK_FLOW_BOX(grid), GTK_SELECTION_NONE);
        gtk_flow_box_set_max_children_per_line(GTK_FLOW_BOX(grid), 3);
        for (const auto& asset : PhotoLibrary::current()->assets()) {
            const bool video = asset.mimeType.rfind("video/", 0) == 0;
            const auto& types = picker->mediaTypes;
            // A type that does not begin with "video/" counts as an image, and if the picker lists
            // neither kind the grid stays empty.
            if (std::find(types.begin(), types.end(), video ? kMediaTypeMovie : kMediaTypeImage) == types.end()) continue;
            GtkWidget* button = gtk_button_new();
            gtk_button_set_child(GTK_BUTTON(button), thumbnail(asset));
            gtk_widget_set_name(button, ("tsr-asset-" + asset.identifier).c_str());
            connectChoice(button, {weak, asset.identifier, false});
            gtk_flow_box_append(GTK_FLOW_BOX(grid), button);
        }
        GtkWidget* scroller = gtk_scrolled_window_new();
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), grid);
        // At least 2 * 96 + 24 = 216 pixels are shown; further rows are reached by scrolling.
        gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller), 2 * kThumbnail + 24);
        gtk_box_append(GTK_BOX(card), scroller);
    }
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    connectChoice(cancel, {weak, std::nullopt, true});
    gtk_box_append(GTK_BOX(card), cancel);

    gtk_overlay_add_overlay(GTK_OVERLAY(root), backdrop);
    // The shared_ptr<void> still remembers how to destroy a Sheet, so the last release runs its
    // destructor.
    return std::make_shared<Sheet>(GTK_OVERLAY(root), backdrop);
}

}  // namespace platform
