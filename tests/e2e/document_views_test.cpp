// The document services in the desktop window: a picture and a PDF shown in the preview over the
// app (a screenshot of each is kept when TSR_E2E_SCREENSHOTS names a folder), the open-in menu
// listing GIO's applications for the type, and the file chooser of the picker closed by a cancel.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "E2eSupport.h"
#include "platform/Dispatch.h"
#include "platform/DocumentInteraction.h"
#include "platform/DocumentPicker.h"

using e2e::PageFixture;

namespace {

// A one-page PDF with a line of text, its cross-reference table counted byte for byte.
std::string onePagePdf() {
    // Object n of the file is objects[n - 1], and the "2 0 R" style references in the strings rely
    // on that order: 1 is the catalogue, 2 the page tree, 3 the page, 4 its contents, 5 the font.
    // Inserting or reordering an entry means renumbering the references and the /Root in the
    // trailer. The empty fourth entry is filled in below, once the length of the stream is known.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    const std::string stream = "BT /F1 28 Tf 30 90 Td (Tessaro PDF) Tj ET";
    // /Length counts the bytes between the line break after "stream" and the one before
    // "endstream", here 41, so the text can be changed without touching a number by hand.
    objects[3] = "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream";
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at the object's number.
        // The header is 9 bytes long, which puts object 1 at 9, and object 1 takes 49 bytes, which
        // puts object 2 at 58.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    // The table has one entry more than there are objects, because entry 0 is the head of the free
    // list: five objects give "0 6", and the same count goes into /Size.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        // A cross-reference entry must be exactly 20 bytes, as readers find entry n by
        // multiplication. Ten digits, a space, five digits, a space, "n", a space and the line
        // break make 20; the space before the break is part of that count.
        snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Searches depth first, the widget itself before its children, and returns the first match. A null
// widget or a tree without the name gives null.
GtkWidget* findNamed(GtkWidget* widget, const char* name) {
    if (!widget) return nullptr;
    if (g_strcmp0(gtk_widget_get_name(widget), name) == 0) return widget;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* found = findNamed(child, name)) return found;
    return nullptr;
}

// Looks the preview up afresh on each call, so the tests use it both to see that a preview is open
// and, by its null result, that it has been closed.
GtkWidget* previewWidget() { return findNamed(GTK_WIDGET(e2e::device().gtkWindow()), "tsr-document-preview"); }

// Does nothing when the variable is unset or empty. Otherwise a screenshot that can't be saved is
// recorded as a failure, but the test goes on.
void keepScreenshot(const std::string& name) {
    const char* folder = getenv("TSR_E2E_SCREENSHOTS");
    if (!folder || !*folder) return;
    auto failure = e2e::device().saveScreenshot(std::string(folder) + "/" + name);
    EXPECT_EQ(failure, std::nullopt);
}

// What the window shows inside `widget`: the pixels of a screenshot that satisfy `matches`.
template <typename Match>
int pixelsShown(GtkWidget* widget, Match matches) {
    // Each early return gives -1, which is below every threshold used with this function, so a
    // screenshot that could not be taken or read fails the expectation instead of passing as zero
    // matches.
    e2e::TempFolder folder;
    const std::string path = (folder.path() / "shot.png").string();
    if (e2e::device().saveScreenshot(path)) return -1;
    graphene_rect_t bounds;
    // The bounds are taken relative to the window's child and then used directly as pixel
    // positions in the screenshot, so the two must share their origin and scale.
    if (!gtk_widget_compute_bounds(widget, gtk_window_get_child(e2e::device().gtkWindow()), &bounds)) return -1;
    GdkPixbuf* shot = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (!shot) return -1;
    const int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    // The widget may reach beyond the picture, so its rectangle is clipped to it before any pixel
    // is read. If nothing is left, the loops don't run and the count is 0.
    const int top = std::max(0, int(bounds.origin.y));
    const int bottom = std::min(gdk_pixbuf_get_height(shot), int(bounds.origin.y + bounds.size.height));
    const int left = std::max(0, int(bounds.origin.x));
    const int right = std::min(gdk_pixbuf_get_width(shot), int(bounds.origin.x + bounds.size.width));
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            // Rows are stepped by the stride and not by width times channels, since a pixbuf may
            // pad its rows. Stepping by the channel count also skips an alpha byte if the PNG has
            // one.
            const guchar* p = pixels + y * stride + x * channels;
            if (matches(p[0], p[1], p[2])) ++count;
        }
    g_object_unref(shot);
    return count;
}

// Runs the main loop for about the given time, so that GTK can lay out and draw. The quit has to
// be queued first, because runMainLoop does not return until something ends it.
void spin(double seconds) {
    platform::dispatchMainAfter(seconds, [] { platform::quitMainLoop(); });
    platform::runMainLoop();
}

}  // namespace

TEST(DocumentViews, PreviewShowsPicturesAndPdfsOverTheApp) {
    PageFixture page;
    page.folder.write("index.html", "<html><body style='background:#9cf'><h1>The app</h1></body></html>");
    ASSERT_TRUE(page.load("index.html"));
    e2e::TempFolder files;
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the whole PDF is on disk before the preview opens it.
        std::ofstream(files.path() / "doc.pdf", std::ios::binary) << onePagePdf();
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 120, 80);
        // The colour is RGBA, so the picture is 208, 64, 32, inside the limits tested for red
        // below. The page behind it is #9cf, or 153, 204, 255, which meets none of the three
        // colour tests, so the app showing through can't be counted as the document.
        gdk_pixbuf_fill(pixbuf, 0xd04020ff);
        ASSERT_TRUE(gdk_pixbuf_save(pixbuf, (files.path() / "red.png").c_str(), "png", nullptr, nullptr));
        g_object_unref(pixbuf);
    }
    for (const char* name : {"red.png", "doc.pdf"}) {
        SCOPED_TRACE(name);
        // Events of the previous file are dropped, so that the count of one below belongs to this
        // preview alone.
        e2e::deviceEvents().clear();
        auto controller = platform::DocumentInteractionController::interactionControllerWithURL(
            platform::Url::fileURLWithPath((files.path() / name).string()));
        ASSERT_TRUE(controller->presentPreviewAnimated(false));
        ASSERT_TRUE(previewWidget());
        ASSERT_EQ(e2e::eventsNamed("documentPreview").size(), 1u);
        spin(0.5);
        // The document's own extension stays in the name, which gives preview-red.png.png and
        // preview-doc.pdf.png.
        keepScreenshot(std::string("preview-") + name + ".png");
        // What is under the bar really shows the file: the picture's red, or the page's white
        // with its dark line of text.
        GtkWidget* content = gtk_widget_get_last_child(previewWidget());
        if (std::string(name) == "red.png") {
            // The picture has 120 x 80 = 9600 pixels, so the limit of 4000 leaves room for scaling
            // and for edges that blend with the background.
            EXPECT_GT(pixelsShown(content, [](int r, int g, int b) { return r > 180 && g < 100 && b < 70; }), 4000);
        } else {
            EXPECT_GT(pixelsShown(content, [](int r, int g, int b) { return r > 245 && g > 245 && b > 245; }), 20000);
            EXPECT_GT(pixelsShown(content, [](int r, int g, int b) { return r < 90 && g < 90 && b < 90; }), 150);
        }
        // The loop is not run between the tap and the next check, so the preview must be gone by
        // the time offerTap returns. The next file also depends on this, as previewWidget would
        // otherwise find the old one.
        EXPECT_TRUE(e2e::device().offerTap({{"button", "Done"}}));
        EXPECT_FALSE(previewWidget());
    }
    // An unknown type is not previewed.
    std::ofstream(files.path() / "blob.zzqq") << "?";
    // The file exists and has content, so a refusal comes from its type and not from a missing
    // document.
    auto unknown = platform::DocumentInteractionController::interactionControllerWithURL(
        platform::Url::fileURLWithPath((files.path() / "blob.zzqq").string()));
    EXPECT_FALSE(unknown->presentPreviewAnimated(false));
}

TEST(DocumentViews, OpenInListsTheDesktopApplicationsForTheType) {
    e2e::TempFolder files;
    std::ofstream(files.path() / "note.txt") << "text";
    auto expected = platform::DocumentInteractionController::applicationsFor("text/plain", "");
    // GIO is asked directly to get an independent count. An empty GList is a null pointer, which
    // both g_list_length and g_list_free_full accept, so a machine without such applications needs
    // no special case.
    GList* gio = g_app_info_get_all_for_type("text/plain");
    EXPECT_EQ(expected.size(), g_list_length(gio));
    g_list_free_full(gio, g_object_unref);
    auto controller = platform::DocumentInteractionController::interactionControllerWithURL(
        platform::Url::fileURLWithPath((files.path() / "note.txt").string()));
    e2e::deviceEvents().clear();
    bool shown = controller->presentOpenInMenuFromRect({0, 0, 390, 844}, nullptr, true);
    // The outcome depends on the machine: with no application for plain text the menu must refuse
    // to open, and the checks on its contents are skipped.
    EXPECT_EQ(shown, !expected.empty());
    if (shown) {
        auto menu = e2e::eventsNamed("openIn");
        ASSERT_EQ(menu.size(), 1u);
        EXPECT_EQ(menu[0]["apps"].size(), expected.size());
        keepScreenshot("open-in.png");
        EXPECT_TRUE(e2e::device().offerTap({{"button", "Cancel"}}));
    }
}

TEST(DocumentViews, PickerShowsTheFileChooserAndACancelClosesIt) {
    struct Listener : platform::DocumentPickerDelegate {
        bool cancelled = false;
        // Has to be overridden but stays empty, because the test ends the chooser with a cancel.
        void documentPickerDidPickDocumentAtURL(platform::DocumentPickerController&, const platform::Url&) override {}
        void documentPickerWasCancelled(platform::DocumentPickerController&) override { cancelled = true; }
    };
    auto listener = std::make_shared<Listener>();
    auto picker = std::make_shared<platform::DocumentPickerController>(std::vector<std::string>{"com.adobe.pdf"});
    picker->delegate = listener;
    picker->present();
    // The chooser gets a second of main loop time to appear before it is inspected and
    // photographed.
    spin(1);
    EXPECT_TRUE(picker->isShown());
    keepScreenshot("picker.png");
    EXPECT_TRUE(e2e::device().offerTap({{"button", "Cancel"}}));
    EXPECT_TRUE(listener->cancelled);
    EXPECT_FALSE(picker->isShown());
}
