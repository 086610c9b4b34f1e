// The file transfer plug-in: uploads a file to an HTTP server (multipart form or raw body,
// streamed or in one piece) and downloads a URL into a file, with progress events, abort by the
// page's id, and one result at the end.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "TSRFileTransferDelegate.h"
#include "TSRPlugin.h"
#include "TSRUploadSource.h"
#include "platform/OperationQueue.h"
#include "platform/http/HttpTypes.h"

class TSRFileTransfer : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(TSRFileTransfer)
    TSRFileTransfer();
    ~TSRFileTransfer() override;

    void pluginInitialize() override;
    void onReset() override;

    // ---- actions ----
    void upload(const TSRInvokedUrlCommand& command);
    void download(const TSRInvokedUrlCommand& command);
    void abort(const TSRInvokedUrlCommand& command);

    static void applyRequestHeaders(const Json& headers, platform::http::HttpRequest& request);

    // The transfers under way, by object id; every access holds the (recursive) lock.
    std::recursive_mutex& activeTransfersLock() { return lock_; }
    std::map<std::string, std::shared_ptr<TSRFileTransferDelegate>>& activeTransfers() { return activeTransfers_; }
    size_t activeTransferCount();
    // The queue connection events of every transfer arrive on; made on first use.
    std::shared_ptr<platform::OperationQueue> queue();
    // Captured on the main thread: results are sent from the queue.
    std::weak_ptr<TSRCommandDelegate> resultDelegate() const { return resultDelegate_; }

    static constexpr const char* kFormBoundary = "+++++org.orvane.tessaro.formBoundary";

private:
    using FileData = std::shared_ptr<TSRUploadSource>;
    void fileDataForUploadCommand(const TSRInvokedUrlCommand& command, std::function<void(FileData)> then);
    void uploadData(const FileData& data, const TSRInvokedUrlCommand& command);
    // The request, or nullopt after answering the page; `stream` is set for a chunked body.
    std::optional<platform::http::HttpRequest> requestForUploadCommand(
        const TSRInvokedUrlCommand& command, const FileData& fileData,
        std::shared_ptr<platform::http::BoundStreamPair>& stream);
    std::shared_ptr<TSRFileTransferDelegate> delegateForUploadCommand(const TSRInvokedUrlCommand& command);
    void startTransfer(const std::shared_ptr<TSRFileTransferDelegate>& delegate, platform::http::HttpRequest request,
                       bool startHere);
    void sendError(const TSRInvokedUrlCommand& command, Json error);

    std::recursive_mutex lock_;
    std::map<std::string, std::shared_ptr<TSRFileTransferDelegate>> activeTransfers_;
    std::mutex queueMutex_;
    std::shared_ptr<platform::OperationQueue> queue_;
    std::weak_ptr<TSRCommandDelegate> resultDelegate_;
};
