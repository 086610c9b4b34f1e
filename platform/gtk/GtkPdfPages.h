// The pages of a PDF drawn by poppler, one under the other in a scrolled view, each as wide as the
// view; a page is drawn when GTK asks for it, so only the document is held, never its pictures.
#pragma once
#include <gtk/gtk.h>

#include <string>

namespace platform {

// The scrolled pages of the PDF at `path`, or null with the reason in *error when it cannot be read.
GtkWidget* gtkPdfPagesNew(const std::string& path, std::string* error);

}  // namespace platform
