// The document services drawn in the desktop window: the preview of a file (images as pictures,
// PDFs as their pages, everything else in a web view of its own), the open-in menu of the desktop
// applications GIO knows for the file's type, and GTK's file chooser as the document picker.
#pragma once

namespace platform {

// Installs the desktop backends of document interaction and the document picker (and removes them).
void installGtkDocumentViews();
void removeGtkDocumentViews();

}  // namespace platform
