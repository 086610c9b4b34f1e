/*
 * Turns the page's upload, download and abort calls into HTTP connections. An upload resolves its
 * source to a TSRUploadSource, then builds its request, then its delegate; a download checks both
 * URLs before making its delegate. Both meet in startTransfer, which enters the delegate in
 * activeTransfers_ and starts the connection. Connection events run on the shared queue, and abort
 * and onReset post their cancels there too, so that these fall between events. The map is guarded
 * by lock_, the lazily made queue by a mutex of its own. Refusals before a connection exists go
 * out through sendError.
 */
#include "TSRFileTransfer.h"

#include <vector>

#include "TSRCommandDelegate.h"
#include "TSRFile.h"
#include "TSRPluginClassRegistry.h"
#include "TSRTransferPaths.h"
#include "TSRUploadForm.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/http/RequestBody.h"

TSR_REGISTER_PLUGIN(TSRFileTransfer)

using platform::http::HttpRequest;

namespace {
// One full read piece of 262144 bytes is eight times this, so the upload's writer depends on the
// connection draining the stream while it writes.
constexpr size_t kStreamBufferSize = 32768;
// The file is read in pieces larger than the stream's buffer (fewer reads from disk); each is
// written into the stream as room comes free.
constexpr size_t kReadPieceSize = 256 * 1024;
// Bigger receive pieces: fewer data events (and progress events) for a large download.
constexpr long kReceiveBufferSize = 256 * 1024;

// Base64 text with every character outside the alphabet dropped; nullopt when what is left does
// not decode.
std::optional<std::string> decodeBase64IgnoringOthers(std::string_view text) {
    // Line breaks in wrapped base64 are the usual case: "aGk=" followed by CR LF is cut back to
    // "aGk=" and decodes to "hi".
    std::string kept;
    kept.reserve(text.size());
    for (char c : text)
        if (g_ascii_isalnum(c) || c == '+' || c == '/' || c == '=') kept += c;
    auto bytes = platform::base64DecodeStrict(kept);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// An absent argument and one of another kind both give nullopt, so callers pick their default with
// value_or. An empty string counts as given: an empty file name stays empty and does not become
// "image.jpg".
std::optional<std::string> stringArgument(const TSRInvokedUrlCommand& command, size_t index) {
    Json value = command.argumentAtIndex(index, nullptr, TSRJsonKind::String);
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

// Booleans read from whatever came: numbers by their value, anything else by its presence.
bool boolArgument(const TSRInvokedUrlCommand& command, size_t index, bool def) {
    Json value = command.argumentAtIndex(index);
    if (value.is_null()) return def;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    // A string that begins with a digit is read as a number, so "0" is false and "12" true.
    // Otherwise the first letter decides: "yes" and "True" are true, while "no", "-1" and the
    // empty string are false.
    if (value.is_string()) {
        std::string s = value.get<std::string>();
        return !s.empty() && (g_ascii_isdigit(s[0]) ? std::atoll(s.c_str()) != 0
                                                    : (s[0] == 'Y' || s[0] == 'y' || s[0] == 'T' || s[0] == 't'));
    }
    // Arrays and objects end up here and get the default, just as a missing argument does.
    return def;
}

// Nulls, objects and nested arrays give nullopt, which makes applyRequestHeaders leave the element
// out rather than send an empty one.
std::optional<std::string> headerElementText(const Json& element) {
    if (element.is_string()) return element.get<std::string>();
    if (element.is_boolean()) return std::string(element.get<bool>() ? "1" : "0");
    if (element.is_number()) return TSRUploadForm::parameterText(element);
    return std::nullopt;
}
}  // namespace

TSRFileTransfer::TSRFileTransfer() {
    registerAction("upload", &TSRFileTransfer::upload);
    registerAction("download", &TSRFileTransfer::download);
    registerAction("abort", &TSRFileTransfer::abort);
}

TSRFileTransfer::~TSRFileTransfer() = default;

// The command delegate is kept weakly, so a transfer that outlives it sends its results nowhere
// instead of keeping it alive. Until this has run, sendError has no delegate and sends nothing.
void TSRFileTransfer::pluginInitialize() {
    {
        std::lock_guard lock(lock_);
        activeTransfers_.clear();
    }
    resultDelegate_ = commandDelegate();
}

// The mutex keeps two first callers from making a queue each. With two queues, a cancel could run
// beside a connection event instead of after it.
std::shared_ptr<platform::OperationQueue> TSRFileTransfer::queue() {
    std::lock_guard lock(queueMutex_);
    if (!queue_) queue_ = std::make_shared<platform::OperationQueue>();
    return queue_;
}

size_t TSRFileTransfer::activeTransferCount() {
    std::lock_guard lock(lock_);
    return activeTransfers_.size();
}

void TSRFileTransfer::sendError(const TSRInvokedUrlCommand& command, Json error) {
    if (auto delegate = resultDelegate_.lock())
        delegate->sendPluginResult(TSRPluginResult(TSRCommandStatus_ERROR, std::move(error)),
                                   command.callbackId().value_or(""));
}

// ---- request headers ----

void TSRFileTransfer::applyRequestHeaders(const Json& headers, HttpRequest& request) {
    // Call this after setting defaults that the page may replace and before setting headers it
    // must not. The upload does so with Content-Type on one side and Content-Length on the other.
    if (!headers.is_object()) return;
    for (const auto& [key, raw] : headers.items()) {
        // A header whose whole value is null is sent as the text "null", whereas a null inside an
        // array is skipped further down.
        Json value = raw.is_null() ? Json("null") : raw;
        // The old header goes before the new value is looked at, so an empty array or an object as
        // value removes a default and adds nothing.
        platform::http::removeHeader(request.headers, key);
        // A single value is handled as an array of one. As an example, ["a", null, true] is joined
        // to "a,1".
        Json elements = value.is_array() ? value : Json::array({value});
        std::string joined;
        // Tracks whether an element was taken, which the joined text cannot tell: ["", "b"] must
        // give ",b", and [""] must still send a header with an empty value.
        bool any = false;
        for (const auto& element : elements) {
            auto text = headerElementText(element);
            if (!text) continue;
            if (any) joined += ",";
            joined += *text;
            any = true;
        }
        if (any) request.headers.emplace_back(key, joined);
    }
}

// ---- upload ----

void TSRFileTransfer::upload(const TSRInvokedUrlCommand& command) {
    // The continuation may run after this call has returned, so it holds a shared pointer to the
    // plug-in and its own copy of the command.
    fileDataForUploadCommand(command, [self = std::static_pointer_cast<TSRFileTransfer>(shared_from_this()),
                                       command](FileData data) { self->uploadData(data, command); });
}

// Tries three kinds of source in order: a base64 data: URI, a URL on one of the File plug-in's
// file systems, then a plain path. On each path it either calls `then` or answers the page with an
// error, not both, so callers must not send an error of their own.
void TSRFileTransfer::fileDataForUploadCommand(const TSRInvokedUrlCommand& command, std::function<void(FileData)> then) {
    const std::string source = stringArgument(command, 0).value_or("");
    const auto server = stringArgument(command, 1);
    // Captures by reference, so it may be used only before this function returns. The read
    // callback below copies source and server and calls sendError directly for that reason.
    auto fail = [&](int code) { sendError(command, createFileTransferError(code, source, server)); };

    // A data: source without "base64" in it is not decoded here and goes on to the file lookups.
    if (source.rfind("data:", 0) == 0 && source.find("base64") != std::string::npos) {
        size_t comma = source.find(',');
        if (comma == std::string::npos) {
            fail(TransferInvalidUrl);
            return;
        }
        // Nothing after the comma is a valid file of zero bytes. It must stay apart from text that
        // fails to decode, which is passed on as null.
        if (comma + 1 == source.size()) {
            then(TSRUploadSource::fromBytes(""));
            return;
        }
        auto decoded = decodeBase64IgnoringOthers(std::string_view(source).substr(comma + 1));
        // Undecodable text gives no data: the request is then refused as a missing file.
        then(decoded ? TSRUploadSource::fromBytes(std::move(*decoded)) : nullptr);
        return;
    }

    // Without the File plug-in, or when it has no file system for this URL, the source is tried as
    // a plain path at the end.
    auto file = std::dynamic_pointer_cast<TSRFile>(commandDelegate() ? commandDelegate()->getCommandInstance("File")
                                                                     : nullptr);
    TSRFilesystemURL fsURL(source);
    if (file && fsURL.fileSystemName()) {
        if (auto fs = file->filesystemForURL(fsURL)) {
            // A file with a device path is read from disk while it is sent.
            if (auto path = fs->filesystemPathForURL(fsURL)) {
                std::string error;
                auto readable = tsrtransfer::readableUploadPath(*path);
                auto data = readable ? TSRUploadSource::fromFile(*readable, error) : nullptr;
                if (!data) {
                    sendError(command, createFileTransferError(TransferFileNotFound, source, server));
                    return;
                }
                then(std::move(data));
                return;
            }
            // A file system that gives no device path has to hand over the content itself, so here
            // the file is held in memory for the whole upload instead of being read piece by
            // piece.
            auto self = std::static_pointer_cast<TSRFileTransfer>(shared_from_this());
            fs->readFileAtURL(fsURL, 0, -1,
                              [self, command, source, server, then](std::optional<std::vector<uint8_t>> data,
                                                                    std::optional<std::string>, int error) {
                                  if (error != 0 || !data) {
                                      self->sendError(command,
                                                      createFileTransferError(TransferFileNotFound, source, server));
                                      return;
                                  }
                                  then(TSRUploadSource::fromBytes(std::string(data->begin(), data->end())));
                              });
            return;
        }
    }

    auto path = tsrtransfer::uploadSourcePath(source);
    // Stays as the logged reason when uploadSourcePath gives nothing, since fromFile is then not
    // called to fill it in.
    std::string error = "no path";
    auto data = path ? TSRUploadSource::fromFile(*path, error) : nullptr;
    if (!data) {
        TSRLog("Error opening file %s: %s", source.c_str(), error.c_str());
        fail(TransferFileNotFound);
        return;
    }
    then(std::move(data));
}

std::optional<HttpRequest> TSRFileTransfer::requestForUploadCommand(
    const TSRInvokedUrlCommand& command, const FileData& fileData,
    std::shared_ptr<platform::http::BoundStreamPair>& stream) {
    // Positions 6 and 9 of the same argument list are read in delegateForUploadCommand, so a
    // change to the layout has to be made in both functions.
    const std::string source = stringArgument(command, 0).value_or("");
    const auto server = stringArgument(command, 1);
    const std::string fileKey = stringArgument(command, 2).value_or("file");
    const std::string fileName = stringArgument(command, 3).value_or("image.jpg");
    const std::string mimeType = stringArgument(command, 4).value_or("image/jpeg");
    const Json parameters = command.argumentAtIndex(5, nullptr, TSRJsonKind::Dictionary);
    const bool chunkedMode = boolArgument(command, 7, true);
    const Json headers = command.argumentAtIndex(8, nullptr, TSRJsonKind::Dictionary);
    const std::string httpMethod = stringArgument(command, 10).value_or("POST");

    // The server is checked before the data, so an upload with a bad server and undecodable base64
    // is answered as an invalid URL.
    if (!server || !TSRFilesystemURL::parseStrict(*server)) {
        TSRLog("File Transfer Error: Invalid server URL %s", server.value_or("(null)").c_str());
        sendError(command, createFileTransferError(TransferInvalidUrl, source, server));
        return std::nullopt;
    }
    if (!fileData) {
        sendError(command, createFileTransferError(TransferFileNotFound, source, server));
        return std::nullopt;
    }

    HttpRequest request;
    request.url = *server;
    request.method = httpMethod;
    // This parameter also sets the Cookie header. It is done before applyRequestHeaders, so a
    // Cookie entry among the page's headers takes its place.
    if (parameters.is_object() && parameters.contains("__cookie")) {
        if (auto cookie = TSRUploadForm::parameterText(parameters["__cookie"]))
            platform::http::setHeader(request.headers, "Cookie", *cookie);
    }
    // A Content-Type from the page selects the raw body: the file's bytes alone are sent, and file
    // key, file name, MIME type and form fields are not used.
    const bool multipart = !(headers.is_object() && headers.contains("Content-Type"));
    TSRUploadForm form;
    if (multipart) {
        form = TSRUploadForm::build(parameters, fileKey, fileName, mimeType, *fileData, kFormBoundary);
        platform::http::setHeader(request.headers, "Content-Type", "multipart/form-data; boundary=" + form.boundary);
    }
    applyRequestHeaders(headers, request);

    // Set after the page's headers so that the computed length wins. With 300 bytes of form before
    // the file, 60 after it and a file of 1000, the multipart total is 1360; the raw body's is
    // 1000.
    const uint64_t fileSize = fileData->size;
    const uint64_t total = fileSize + (multipart ? form.before.size() + form.after.size() : 0);
    platform::http::setHeader(request.headers, "Content-Length", std::to_string(total));
    TSRLog("%s [Line %d] fileData length: %ld", "requestForUploadCommand", __LINE__, static_cast<long>(fileSize));

    // The file goes out in pieces read from disk as they are sent, in both modes.
    std::shared_ptr<platform::http::StreamedBody> body;
    if (multipart) {
        body = form.body(*fileData);
    } else {
        body = std::make_shared<platform::http::StreamedBody>();
        fileData->moveInto(*body);
    }
    if (chunkedMode) {
        // The pair also goes back through the reference parameter: uploadData stores it in the
        // delegate, whose forget() closes the input end when the transfer is over.
        stream = std::make_shared<platform::http::BoundStreamPair>(kStreamBufferSize, total);
        request.body = stream->inputBody();
        auto delegate = commandDelegate();
        // This has to run on another thread. The stream takes only 32 KiB, and the connection that
        // empties it is started after this function has returned, so writing a larger body here
        // would wait for a reader that does not exist yet. The captures are copies because the
        // work outlives the call.
        auto write = [stream, body, multipart, total, path = fileData->path] {
            auto& out = stream->output();
            if (!out.open()) {
                TSRLog("FileTransfer: Failed to open writeStream");
            } else if (!multipart && total <= 0) {
                TSRLog("Uploading of an empty file is not supported for chunkedMode=true and multipart=false");
            } else {
                auto in = body->open();
                std::vector<char> piece(kReadPieceSize);
                for (;;) {
                    long n = in->read(piece.data(), piece.size());
                    if (n < 0) {
                        // A file that shrank or went away: the request fails rather than send less.
                        TSRLog("FileTransfer: Could not read %s", path.c_str());
                        out.fail();
                        break;
                    }
                    // Zero from the read is the end of the body. A write result of zero or less
                    // means the stream takes no more, so the rest of the file is not read.
                    if (n == 0 || WriteDataToStream(std::string_view(piece.data(), n), out) <= 0) break;
                }
            }
            // Reached on every path, including a failed open and a failed read, so that the
            // reading end is not left waiting for more bytes.
            out.close();
        };
        if (delegate) delegate->runInBackground(std::move(write));
        else platform::dispatchBackground(std::move(write));
    } else {
        request.body = std::move(body);
    }
    return request;
}

std::shared_ptr<TSRFileTransferDelegate> TSRFileTransfer::delegateForUploadCommand(const TSRInvokedUrlCommand& command) {
    auto delegate = std::make_shared<TSRFileTransferDelegate>();
    // The delegate owns the plug-in while activeTransfers_ owns the delegate. The ring is broken
    // when forget() erases the entry, so each way a transfer can end must reach forget().
    delegate->command = std::static_pointer_cast<TSRFileTransfer>(shared_from_this());
    delegate->callbackId = command.callbackId().value_or("");
    delegate->direction = DirectionUpload;
    delegate->objectId = stringArgument(command, 9).value_or("");
    delegate->source = stringArgument(command, 0).value_or("");
    delegate->target = stringArgument(command, 1).value_or("");
    delegate->trustAllHosts = boolArgument(command, 6, false);
    return delegate;
}

// The request comes first because it can refuse the upload and answer the page; in that case no
// delegate is made and nothing is registered.
void TSRFileTransfer::uploadData(const FileData& data, const TSRInvokedUrlCommand& command) {
    std::shared_ptr<platform::http::BoundStreamPair> stream;
    auto request = requestForUploadCommand(command, data, stream);
    if (!request) return;
    auto delegate = delegateForUploadCommand(command);
    delegate->bodyStream = stream;
    startTransfer(delegate, std::move(*request), true);
}

// ---- download ----

void TSRFileTransfer::download(const TSRInvokedUrlCommand& command) {
    TSRLog("%s [Line %d] File Transfer downloading file...", "download", __LINE__);
    const auto source = stringArgument(command, 0);
    const auto target = stringArgument(command, 1);
    const bool trustAllHosts = boolArgument(command, 2, false);
    const std::string objectId = stringArgument(command, 3).value_or("");
    const Json headers = command.argumentAtIndex(4, nullptr, TSRJsonKind::Dictionary);

    auto file = std::dynamic_pointer_cast<TSRFile>(commandDelegate() ? commandDelegate()->getCommandInstance("File")
                                                                     : nullptr);
    auto targetURL = target ? tsrtransfer::downloadTargetURL(*target, file) : std::nullopt;
    if (!source || !TSRFilesystemURL::parseStrict(*source)) {
        TSRLog("File Transfer Error: Invalid server URL %s", source.value_or("(null)").c_str());
        sendError(command, createFileTransferError(TransferInvalidUrl, source, target));
        return;
    }
    if (!targetURL) {
        TSRLog("File Tranfer Error: Invalid target URL %s", target.value_or("(null)").c_str());
        sendError(command, createFileTransferError(TransferInvalidUrl, source, target));
        return;
    }
    // A file: source outside what the page may read is answered as a file that is not there.
    if (auto url = platform::Url::parse(*source); url && url->isFileURL() && !tsrtransfer::downloadSourcePath(*source)) {
        sendError(command, createFileTransferError(TransferFileNotFound, source, target));
        return;
    }

    HttpRequest request;
    request.url = *source;
    applyRequestHeaders(headers, request);

    auto delegate = std::make_shared<TSRFileTransferDelegate>();
    delegate->command = std::static_pointer_cast<TSRFileTransfer>(shared_from_this());
    delegate->callbackId = command.callbackId().value_or("");
    delegate->direction = DirectionDownload;
    delegate->objectId = objectId;
    delegate->source = *source;
    // From here on errors report the resolved URL, while the refusals above report the target as
    // the page wrote it.
    delegate->target = targetURL->absoluteString();
    delegate->targetURL = targetURL;
    delegate->trustAllHosts = trustAllHosts;
    delegate->filePlugin = file;
    startTransfer(delegate, std::move(request), false);
}

void TSRFileTransfer::startTransfer(const std::shared_ptr<TSRFileTransferDelegate>& delegate, HttpRequest request,
                                    bool startHere) {
    // Uploads get their File plug-in here; a download has set it already because it needs it to
    // resolve the target.
    if (!delegate->filePlugin && commandDelegate())
        delegate->filePlugin = std::dynamic_pointer_cast<TSRFile>(commandDelegate()->getCommandInstance("File"));
    auto connection = platform::http::UrlConnection::create(std::move(request), delegate);
    connection->setDelegateQueue(queue());
    connection->setReceiveBufferSize(kReceiveBufferSize);
    // A connection whose certificate was accepted unchecked is never reused by a checked transfer.
    connection->setConnectionGroup(delegate->trustAllHosts ? "file-transfer-trust-all" : "file-transfer");
    delegate->connection = connection;
    // The system's expiry handler runs on the main thread; the transfer's state belongs to the queue.
    std::weak_ptr<TSRFileTransferDelegate> weak = delegate;
    delegate->backgroundTaskID = platform::BackgroundTasks::begin("TSRFileTransfer", [weak, q = queue()] {
        q->post([weak] {
            if (auto d = weak.lock()) d->cancelTransfer(d->connection.get());
        });
    });
    {
        // Registered before the start: a connection that finished at once would otherwise call
        // forget() before the entry existed, and the entry would then stay in the map. A second
        // transfer with the same id replaces the first, so abort finds the later one.
        std::lock_guard lock(lock_);
        activeTransfers_[delegate->objectId] = delegate;
    }
    if (startHere) connection->start();
    else platform::dispatchBackground([connection] { connection->start(); });
}

// ---- abort and reset ----

void TSRFileTransfer::abort(const TSRInvokedUrlCommand& command) {
    const std::string objectId = stringArgument(command, 0).value_or("");
    std::shared_ptr<TSRFileTransferDelegate> delegate;
    {
        std::lock_guard lock(lock_);
        auto it = activeTransfers_.find(objectId);
        // An unknown id, or one whose transfer has already ended, is ignored and gets no answer.
        if (it == activeTransfers_.end()) return;
        delegate = it->second;
    }
    // Cancelled on the queue, between two of its events, so a piece being written finishes first.
    queue()->post([delegate] {
        // The transfer may have ended between the lookup and this moment. The check keeps the page
        // from getting a second result, and cancelTransfer marks the transfer as ended before the
        // abort error is sent.
        if (delegate->ended()) return;
        delegate->cancelTransfer(delegate->connection.get());
        delegate->sendResult(TSRPluginResult(TSRCommandStatus_ERROR,
                                             createFileTransferError(TransferAborted, delegate->source, delegate->target)));
    });
}

// Takes all transfers out of the map in one swap and then cancels each on the queue. Unlike abort,
// it sends no result.
void TSRFileTransfer::onReset() {
    std::map<std::string, std::shared_ptr<TSRFileTransferDelegate>> transfers;
    {
        std::lock_guard lock(lock_);
        transfers.swap(activeTransfers_);
    }
    if (transfers.empty()) return;
    auto q = queue();
    for (auto& [id, delegate] : transfers) {
        // The init capture copies the shared pointer, so each delegate lives until its cancel has
        // run, although the local map is gone by then.
        q->post([delegate = delegate] {
            if (!delegate->ended()) delegate->cancelTransfer(delegate->connection.get());
        });
    }
}
