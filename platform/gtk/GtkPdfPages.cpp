/*
 * Builds a scrolled column of widgets, each drawing one page of a PDF file. gtkPdfPagesNew opens
 * the document, makes a TsrPdfPage for each page with a usable size and hands over that page's
 * reference. From then on GTK drives the widget: measure turns an offered width into a height, and
 * snapshot renders the page scaled to the size allotted. Both divide by the stored page size, so
 * it must be set and positive before the widget is laid out.
 */
#include "platform/gtk/GtkPdfPages.h"

#include <poppler.h>

#include "platform/GLibPtr.h"

// A widget showing one page: as wide as it is given, as high as the page's proportions want.
G_DECLARE_FINAL_TYPE(TsrPdfPage, tsr_pdf_page, TSR, PDF_PAGE, GtkWidget)

struct _TsrPdfPage {
    GtkWidget parent;
    PopplerPage* page;  // holds its document
    double width;       // in points
    double height;
};

G_DEFINE_TYPE(TsrPdfPage, tsr_pdf_page, GTK_TYPE_WIDGET)

static void tsr_pdf_page_dispose(GObject* object) {
    // Dispose can run more than once; clearing the pointer as it is released keeps a second run
    // from dropping the reference twice.
    g_clear_object(&TSR_PDF_PAGE(object)->page);
    G_OBJECT_CLASS(tsr_pdf_page_parent_class)->dispose(object);
}

static GtkSizeRequestMode tsr_pdf_page_request_mode(GtkWidget*) { return GTK_SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

// Width is flexible down to 1 pixel, and height follows from it. A 600 by 800 point page offered
// 450 pixels asks for 450 * 800 / 600 = 600 pixels of height.
static void tsr_pdf_page_measure(GtkWidget* widget, GtkOrientation orientation, int forSize, int* minimum,
                                 int* natural, int*, int*) {
    auto* self = TSR_PDF_PAGE(widget);
    if (orientation == GTK_ORIENTATION_HORIZONTAL) {
        *minimum = 1;
        *natural = static_cast<int>(self->width);
        return;
    }
    // A forSize of -1 means GTK has no width in mind yet, so the page's own width is used.
    const double width = forSize > 0 ? forSize : self->width;
    *minimum = *natural = static_cast<int>(width * self->height / self->width + 0.5);
}

static void tsr_pdf_page_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
    auto* self = TSR_PDF_PAGE(widget);
    const double width = gtk_widget_get_width(widget);
    const double height = gtk_widget_get_height(widget);
    if (width <= 0 || height <= 0) return;
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &bounds);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // From here on poppler draws in points: a 600 point wide page in a 900 pixel wide widget is
    // scaled by 1.5.
    cairo_scale(cr, width / self->width, height / self->height);
    poppler_page_render(self->page, cr);
    cairo_destroy(cr);
}

static void tsr_pdf_page_class_init(TsrPdfPageClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = tsr_pdf_page_dispose;
    auto* widgetClass = GTK_WIDGET_CLASS(klass);
    widgetClass->get_request_mode = tsr_pdf_page_request_mode;
    widgetClass->measure = tsr_pdf_page_measure;
    widgetClass->snapshot = tsr_pdf_page_snapshot;
}

static void tsr_pdf_page_init(TsrPdfPage*) {}

namespace platform {

GtkWidget* gtkPdfPagesNew(const std::string& path, std::string* error) {
    GError* raw = nullptr;
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
    GObjectPtr<PopplerDocument> document(uri ? poppler_document_new_from_file(uri.get(), nullptr, &raw) : nullptr);
    // Taken over only after both calls, because either may have filled raw. When the path gives no
    // URI the document is not opened, so the first error is never overwritten.
    GErrorPtr failure(raw);
    const int count = document ? poppler_document_get_n_pages(document.get()) : 0;
    if (!document || count <= 0) {
        if (error) *error = failure ? failure->message : "the document has no pages";
        return nullptr;
    }
    GtkWidget* pages = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_widget_add_css_class(pages, "tsr-pdf-pages");
    for (int i = 0; i < count; ++i) {
        PopplerPage* page = poppler_document_get_page(document.get(), i);
        double width = 0, height = 0;
        if (page) poppler_page_get_size(page, &width, &height);
        // A page that cannot be loaded or has no area is left out; its size would otherwise become
        // a zero divisor in measure and snapshot.
        if (!page || width <= 0 || height <= 0) {
            if (page) g_object_unref(page);
            continue;
        }
        auto* view = TSR_PDF_PAGE(g_object_new(tsr_pdf_page_get_type(), nullptr));
        // The reference from poppler_document_get_page moves to the widget, whose dispose releases
        // it.
        view->page = page;
        view->width = width;
        view->height = height;
        gtk_box_append(GTK_BOX(pages), GTK_WIDGET(view));
    }
    GtkWidget* scrolled = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), pages);
    gtk_widget_set_vexpand(scrolled, TRUE);
    return scrolled;
}

}  // namespace platform
