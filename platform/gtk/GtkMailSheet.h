// The e-mail composer on the desktop: a sheet showing the draft (recipients, subject, the body —
// rendered as HTML when it is — and the attachments by name and size) with Cancel and Send. A sent
// draft becomes a message file opened with the desktop's mail program.
#pragma once
#include <gtk/gtk.h>

#include <memory>

#include "platform/MailComposer.h"
#include "platform/gtk/GtkSheetFrame.h"

namespace platform {

class GtkMailSheet : public MailComposer {
public:
    GtkMailSheet(MailDraft draft, MailMessageWriter writer, GtkWidget* overlay, double topInset);
    ~GtkMailSheet() override;

protected:
    void showOnScreen() override { frame_->show(true); }
    void removeFromScreen() override { frame_->hide(); }
    bool handOver() override;

private:
    GtkWidget* buildContent();

    std::unique_ptr<GtkSheetFrame> frame_;
};

}  // namespace platform
