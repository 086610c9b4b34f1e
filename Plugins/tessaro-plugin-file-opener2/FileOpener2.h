// The file opener: shows a file the app has in the device's document preview, or offers the
// open-in menu of the other applications that take its type.
#pragma once
#include <memory>
#include <string>

#include "TSRPlugin.h"
#include "platform/DocumentInteraction.h"

class FileOpener2 : public TSRPlugin, public platform::DocumentInteractionDelegate {
public:
    TSR_PLUGIN_CLASS(FileOpener2)
    FileOpener2();

    void open(const TSRInvokedUrlCommand& command);

    std::shared_ptr<platform::ViewController> documentInteractionControllerViewControllerForPreview(
        platform::DocumentInteractionController& controller) override;

    const std::string& localFile() const { return localFile_; }
    std::shared_ptr<platform::DocumentInteractionController> controller() const { return controller_; }

private:
    std::string localFile_;
    std::shared_ptr<platform::DocumentInteractionController> controller_;
    std::weak_ptr<TSRViewController> tsrViewController_;
};
