// One transfer: receives its connection's events on the plug-in's queue, writes a download to its
// target file, sends progress, and answers the page once at the end.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "TSRFileTransferError.h"
#include "platform/BackgroundTask.h"
#include "platform/Url.h"
#include "platform/http/BoundStreamPair.h"
#include "platform/http/UrlConnection.h"

class TSRFile;
class TSRFileTransfer;
class TSRCommandDelegate;
class TSRPluginResult;
class TSRFileTransferEntityLengthRequest;

class TSRFileTransferDelegate : public platform::http::UrlConnectionDelegate,
                                public std::enable_shared_from_this<TSRFileTransferDelegate> {
public:
    std::shared_ptr<TSRFileTransfer> command;
    std::string callbackId;
    std::shared_ptr<platform::http::UrlConnection> connection;
    int direction = DirectionUpload;
    std::string source;
    std::string target;
    std::optional<platform::Url> targetURL;
    std::string objectId;
    bool trustAllHosts = false;
    std::shared_ptr<TSRFile> filePlugin;
    int responseCode = 0;
    platform::UrlHeaderFields responseHeaders;
    std::string responseData;
    int targetFileHandle = -1;
    int64_t bytesTransfered = 0;
    int64_t bytesExpected = -1;
    platform::BackgroundTaskIdentifier backgroundTaskID = platform::kInvalidBackgroundTask;
    std::shared_ptr<TSRFileTransferEntityLengthRequest> entityLengthRequest;
    // The write end of a chunked upload's body, closed when the transfer ends.
    std::shared_ptr<platform::http::BoundStreamPair> bodyStream;

    ~TSRFileTransferDelegate() override;

    // ---- connection events (plug-in's queue) ----
    void didReceiveResponse(platform::http::UrlConnection& connection, const platform::UrlLoadResponse& response) override;
    void didReceiveData(platform::http::UrlConnection& connection, std::string&& data) override;
    void didSendBodyData(platform::http::UrlConnection& connection, int64_t totalBytesWritten,
                         int64_t totalBytesExpectedToWrite) override;
    void didFinishLoading(platform::http::UrlConnection& connection) override;
    void didFailWithError(platform::http::UrlConnection& connection, const platform::http::HttpError& error) override;
    platform::http::ChallengeAnswer willSendRequestForAuthenticationChallenge(
        platform::http::UrlConnection& connection, const platform::http::Challenge& challenge) override;

    // Stops the transfer without answering: cancels the connection, forgets the transfer, ends its
    // background task and removes a download's target file.
    void cancelTransfer(platform::http::UrlConnection* connection);
    // Answers the target-file problem `message` (IO exception, code 1) and cancels.
    void cancelTransferWithError(platform::http::UrlConnection* connection, const std::string& message);
    void removeTargetFile();
    std::optional<std::string> targetFilePath() const;
    void updateProgress();
    void updateBytesExpected(int64_t length);

    // Sends a result to the transfer's callback.
    void sendResult(const TSRPluginResult& result);
    // Finished, failed or cancelled: no more answers.
    bool ended() const { return ended_; }

private:
    void closeTargetFile();
    void sendProgress(bool lengthComputable, int64_t loaded, int64_t total);
    // Forgets the transfer in the plug-in and ends its background task.
    void forget();
    bool ended_ = false;
    // Only a file this transfer made is removed when it fails.
    bool targetFileCreated_ = false;
};

// The HEAD request that finds the length of a download whose answer did not give one.
class TSRFileTransferEntityLengthRequest : public platform::http::UrlConnectionDelegate {
public:
    std::shared_ptr<platform::http::UrlConnection> connection;
    std::weak_ptr<TSRFileTransferDelegate> originalDelegate;

    void didReceiveResponse(platform::http::UrlConnection& connection, const platform::UrlLoadResponse& response) override;
    void didReceiveData(platform::http::UrlConnection&, std::string&&) override {}
    void didSendBodyData(platform::http::UrlConnection&, int64_t, int64_t) override {}
    void didFinishLoading(platform::http::UrlConnection&) override {}
    void didFailWithError(platform::http::UrlConnection&, const platform::http::HttpError&) override {}
    platform::http::ChallengeAnswer willSendRequestForAuthenticationChallenge(
        platform::http::UrlConnection& connection, const platform::http::Challenge& challenge) override;
};
