/*
 * Carries one transfer from its response to its single final result. A successful download
 * response opens the target file and data is written straight into it; in other cases the body
 * gathers in responseData for the answer. The transfer ends in didFinishLoading or in
 * cancelTransfer, and both set ended_ and call forget(), which takes it out of the plug-in's map.
 * A download of unknown length also starts a HEAD request, whose delegate reports the length back
 * to this one on the same queue.
 */
#include "TSRFileTransferDelegate.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "TSRCommandDelegate.h"
#include "TSRFile.h"
#include "TSRFileTransfer.h"
#include "TSRPluginResult.h"
#include "TSRTransferPaths.h"
#include "platform/Log.h"

using platform::http::UrlConnection;

namespace {
// A name that occurs twice keeps both values: "a" and "b" become "a, b".
Json headersDictionary(const platform::UrlHeaderFields& fields) {
    Json headers = Json::object();
    for (const auto& [name, value] : fields) {
        if (headers.contains(name)) headers[name] = headers[name].get<std::string>() + ", " + value;
        else headers[name] = value;
    }
    return headers;
}
}  // namespace

TSRFileTransferDelegate::~TSRFileTransferDelegate() { closeTargetFile(); }

void TSRFileTransferDelegate::sendResult(const TSRPluginResult& result) {
    if (!command) return;
    if (auto delegate = command->resultDelegate().lock()) delegate->sendPluginResult(result, callbackId);
}

void TSRFileTransferDelegate::sendProgress(bool lengthComputable, int64_t loaded, int64_t total) {
    Json progress = Json::object();
    progress["lengthComputable"] = lengthComputable;
    progress["loaded"] = loaded;
    progress["total"] = total;
    TSRPluginResult result(TSRCommandStatus_OK, std::move(progress));
    // Progress is not the last message, so the callback has to stay open for the final result.
    result.setKeepCallbackAsBool(true);
    sendResult(result);
}

std::optional<std::string> TSRFileTransferDelegate::targetFilePath() const {
    return tsrtransfer::targetFilePath(target, filePlugin);
}

// Resetting to -1 makes repeated calls harmless. It is also the mark for "no file open" that
// didReceiveData and didFinishLoading go by.
void TSRFileTransferDelegate::closeTargetFile() {
    if (targetFileHandle >= 0) ::close(targetFileHandle);
    targetFileHandle = -1;
}

void TSRFileTransferDelegate::removeTargetFile() {
    // The flag limits removal to a file this transfer has opened. A download that fails earlier,
    // for instance with a 404, leaves a file already at that path alone.
    if (!targetFileCreated_) return;
    auto path = targetFilePath();
    std::error_code ec;
    if (path && std::filesystem::exists(*path, ec)) std::filesystem::remove(*path, ec);
    targetFileCreated_ = false;
}

// ---- connection events ----

void TSRFileTransferDelegate::didReceiveResponse(UrlConnection& connection, const platform::UrlLoadResponse& response) {
    // If a further response arrives on the same connection, the earlier handle is closed before
    // the target is opened again.
    closeTargetFile();
    if (response.isHTTP) {
        responseCode = response.statusCode;
        bytesExpected = response.expectedContentLength;
        responseHeaders = response.headers;
        if (direction == DirectionDownload && responseCode == 200 && bytesExpected == -1) {
            TSRLog("%s [Line %d] Requesting entity length for GZIPped content...", "didReceiveResponse", __LINE__);
            auto request = connection.currentRequest();
            request.method = "HEAD";
            platform::http::setHeader(request.headers, "Accept-Encoding", "identity");
            auto lengthRequest = std::make_shared<TSRFileTransferEntityLengthRequest>();
            // A weak reference, because this delegate owns the length request; a strong one would
            // keep both alive.
            lengthRequest->originalDelegate = weak_from_this();
            lengthRequest->connection = UrlConnection::create(std::move(request), lengthRequest);
            // On the shared queue the length cannot arrive while this transfer is handling another
            // event.
            lengthRequest->connection->setDelegateQueue(command->queue());
            lengthRequest->connection->setConnectionGroup(trustAllHosts ? "file-transfer-trust-all" : "file-transfer");
            // While this is set and the length is still -1, updateProgress sends nothing.
            entityLengthRequest = lengthRequest;
            lengthRequest->connection->start();
        }
    } else {
        // A response that is not HTTP has no status, so 200 is filled in to let the range checks
        // here and in didFinishLoading count it as a success.
        responseCode = 200;
        bytesExpected = response.expectedContentLength;
    }
    // For an upload or a failing status no file is opened, which sends the body into responseData,
    // where it becomes the response or the error text.
    if (direction != DirectionDownload || responseCode < 200 || responseCode > 299) return;

    auto path = targetFilePath();
    if (!path) {
        cancelTransferWithError(&connection, "Could not create target file");
        return;
    }
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(*path).parent_path();
    if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) {
        std::filesystem::create_directories(parent, ec);
        if (ec || !std::filesystem::is_directory(parent)) {
            cancelTransferWithError(&connection, ec ? "Could not create path to save downloaded file: " + ec.message()
                                                    : "Could not create path to save downloaded file");
            return;
        }
    }
    int created = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (created < 0) {
        cancelTransferWithError(&connection, "Could not create target file");
        return;
    }
    ::close(created);
    // Set before the second open, so that if that open fails the cancel also removes the file just
    // created.
    targetFileCreated_ = true;
    targetFileHandle = ::open(path->c_str(), O_WRONLY | O_CLOEXEC);
    if (targetFileHandle < 0) {
        cancelTransferWithError(&connection, "Could not open target file for writing");
        return;
    }
    TSRLog("%s [Line %d] Streaming to file %s", "didReceiveResponse", __LINE__, path->c_str());
}

void TSRFileTransferDelegate::didReceiveData(UrlConnection& connection, std::string&& data) {
    bytesTransfered += static_cast<int64_t>(data.size());
    if (targetFileHandle >= 0) {
        size_t written = 0;
        // A write may take only part of the data: of 1000 bytes it may take 600, and the next
        // round then writes the remaining 400.
        while (written < data.size()) {
            ssize_t n = ::write(targetFileHandle, data.data() + written, data.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A full disk must not end as a successful, truncated download.
                cancelTransferWithError(&connection, std::string("Could not write to target file: ") + strerror(errno));
                return;
            }
            written += static_cast<size_t>(n);
        }
    } else {
        responseData += data;
    }
    if (direction == DirectionDownload) updateProgress();
}

void TSRFileTransferDelegate::didSendBodyData(UrlConnection&, int64_t totalBytesWritten,
                                              int64_t totalBytesExpectedToWrite) {
    if (direction == DirectionUpload) sendProgress(true, totalBytesWritten, totalBytesExpectedToWrite);
    bytesTransfered = totalBytesWritten;
}

void TSRFileTransferDelegate::updateProgress() {
    // A length that comes after the answer has nobody to tell.
    if (direction != DirectionDownload || ended_) return;
    // With 4096 bytes received and the length still unknown, nothing is sent while a HEAD request
    // exists. Once it reports 10000, the page gets 4096 of 10000 as computable. With no HEAD
    // request, progress goes out as not computable, with a total of -1.
    if (bytesExpected == -1 && entityLengthRequest) return;
    sendProgress(bytesExpected != -1, bytesTransfered, bytesExpected);
}

void TSRFileTransferDelegate::updateBytesExpected(int64_t length) {
    TSRLog("%s [Line %d] Updating bytesExpected to %lld", "updateBytesExpected", __LINE__,
           static_cast<long long>(length));
    bytesExpected = length;
    updateProgress();
}

void TSRFileTransferDelegate::didFinishLoading(UrlConnection&) {
    if (ended_) return;
    TSRLog("File Transfer Finished with response code %d", responseCode);
    TSRPluginResult result;
    const bool success = responseCode >= 200 && responseCode <= 299;
    if (direction == DirectionUpload) {
        std::string text = responseText(responseData);
        if (success) {
            Json message = Json::object();
            message["response"] = text;
            message["headers"] = headersDictionary(responseHeaders);
            message["bytesSent"] = bytesTransfered;
            message["responseCode"] = responseCode;
            result = TSRPluginResult(TSRCommandStatus_OK, std::move(message));
        } else {
            result = TSRPluginResult(TSRCommandStatus_ERROR, createFileTransferError(TransferConnectionError, source,
                                                                                      target, responseCode, text));
        }
    } else if (targetFileHandle >= 0) {
        // An open handle shows that the status was a success and the file was made, even if the
        // body was empty. It is closed before the entry for the page is built.
        closeTargetFile();
        TSRLog("%s [Line %d] File Transfer Download success", "didFinishLoading", __LINE__);
        Json entry = filePlugin && targetURL ? filePlugin->makeEntryForURL(*targetURL) : Json();
        result = TSRPluginResult(TSRCommandStatus_OK, std::move(entry));
    } else {
        // No file was opened, so the status decides: 404 and 304 have codes of their own, and a
        // 500, for example, is a connection error.
        int code = responseCode == 404   ? TransferFileNotFound
                   : responseCode == 304 ? TransferNotModified
                                         : TransferConnectionError;
        result = TSRPluginResult(TSRCommandStatus_ERROR, createFileTransferError(code, source, target, responseCode,
                                                                                  responseText(responseData)));
    }
    // Set before sending, so that a later failure or abort finds the transfer ended and sends no
    // second result.
    ended_ = true;
    sendResult(result);
    forget();
}

void TSRFileTransferDelegate::didFailWithError(UrlConnection& connection, const platform::http::HttpError& error) {
    if (ended_) return;
    TSRPluginResult result(TSRCommandStatus_ERROR, createFileTransferError(TransferConnectionError, source, target,
                                                                           responseCode, utf8Text(responseData)));
    TSRLog("File Transfer Error: %s", error.description.c_str());
    // The cancel comes before the result, so by the time the page hears of the failure a partly
    // written download has been removed.
    cancelTransfer(&connection);
    sendResult(result);
}

// For trouble with the local file while the connection itself works. The message goes where a
// server's error body would go, and the code is TransferFileNotFound whatever the cause.
void TSRFileTransferDelegate::cancelTransferWithError(UrlConnection* connection, const std::string& message) {
    if (ended_) return;
    TSRPluginResult result(TSRCommandStatus_IO_EXCEPTION,
                           createFileTransferError(TransferFileNotFound, source, target, responseCode, message));
    TSRLog("File Transfer Error: %s", message.c_str());
    cancelTransfer(connection);
    sendResult(result);
}

// Sends nothing itself; callers that owe the page an answer send it afterwards. The file is closed
// before it is removed, and an upload has no target file to remove.
void TSRFileTransferDelegate::cancelTransfer(UrlConnection* connection) {
    if (connection) connection->cancel();
    ended_ = true;
    closeTargetFile();
    forget();
    if (direction == DirectionDownload) removeTargetFile();
}

// Erasing the entry drops the map's reference while members are still used below it, so the caller
// must hold another one, as the task posted by abort does. Clearing the task id keeps a second
// call from ending the same background task again.
void TSRFileTransferDelegate::forget() {
    if (bodyStream) bodyStream->closeInput();
    if (command) {
        std::lock_guard lock(command->activeTransfersLock());
        auto& transfers = command->activeTransfers();
        auto it = transfers.find(objectId);
        // A later transfer under the same id is not this one's to forget.
        if (it != transfers.end() && it->second.get() == this) transfers.erase(it);
    }
    platform::BackgroundTasks::end(backgroundTaskID);
    backgroundTaskID = platform::kInvalidBackgroundTask;
}

platform::http::ChallengeAnswer TSRFileTransferDelegate::willSendRequestForAuthenticationChallenge(
    UrlConnection&, const platform::http::Challenge& challenge) {
    // The default answer also stands for other kinds of challenge, even when trustAllHosts is set.
    platform::http::ChallengeAnswer answer;
    // Accepting the server's own trust without evaluating it; otherwise the standard evaluation.
    if (challenge.kind == platform::http::ChallengeKind::ServerTrust && trustAllHosts)
        answer.disposition = platform::http::ChallengeDisposition::UseCredential;
    return answer;
}

// ---- the entity-length request ----

void TSRFileTransferEntityLengthRequest::didReceiveResponse(UrlConnection&, const platform::UrlLoadResponse& response) {
    TSRLog("%s [Line %d] HEAD request returned; content-length is %lld", "didReceiveResponse", __LINE__,
           static_cast<long long>(response.expectedContentLength));
    // If the transfer is already gone the length is dropped. If it has ended but still exists, the
    // value is stored and updateProgress sends nothing.
    if (auto original = originalDelegate.lock()) original->updateBytesExpected(response.expectedContentLength);
}

platform::http::ChallengeAnswer TSRFileTransferEntityLengthRequest::willSendRequestForAuthenticationChallenge(
    UrlConnection& connection, const platform::http::Challenge& challenge) {
    // The HEAD request goes to the same server, so it follows the transfer's own trust setting;
    // once the transfer is gone, the default answer applies.
    auto original = originalDelegate.lock();
    return original ? original->willSendRequestForAuthenticationChallenge(connection, challenge)
                    : platform::http::ChallengeAnswer{};
}
