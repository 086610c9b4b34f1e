// One request of a registered URL scheme on the simulated device: records what the handler
// answers (response, body, completion) and reports the end once.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/GLibPtr.h"
#include "platform/WebView.h"

namespace platform {

class SimURLSchemeTask : public URLSchemeTask {
public:
    using Completion = std::function<void(SimURLSchemeTask&)>;
    SimURLSchemeTask(UrlRequest request, Completion completion);
    ~SimURLSchemeTask() override;

    const UrlRequest& request() const override { return request_; }
    void didReceiveResponse(const UrlResponse& response) override;
    void didReceiveData(std::string data) override;
    void didReceiveBytes(GBytes* bytes) override;
    void didFinish() override;
    void didFailWithError(const std::string& description) override;

    const std::optional<UrlResponse>& response() const { return response_; }
    bool isFinished() const { return finished_; }
    const std::optional<std::string>& error() const { return error_; }
    size_t length() const { return length_; }
    // Lower-case hex SHA-256 of everything received.
    std::string sha256() const;
    // The whole body (joined from its pieces).
    std::string body() const;
    // Pieces handed over as shared bytes without a copy, in order (for tests of the no-copy path).
    size_t sharedPieceCount() const { return sharedPieces_; }

    // The response event of the control protocol for this task.
    Json responseEvent() const;

private:
    void append(GBytesPtr piece);
    void complete();

    UrlRequest request_;
    Completion completion_;
    std::optional<UrlResponse> response_;
    std::vector<GBytesPtr> pieces_;
    size_t length_ = 0;
    size_t sharedPieces_ = 0;
    GChecksum* checksum_;
    bool finished_ = false;
    std::optional<std::string> error_;
};

}  // namespace platform
