/*
 * Command batches taken from the page as JSON text wait in a first-in, first-out queue and are run
 * entry by entry against plug-ins found through the view controller's command delegate. A batch
 * gets its holder in the queue before it is parsed, so its place is fixed by arrival even when
 * parsing happens on another thread. Queuing alone runs nothing: executePending has to follow,
 * either from the caller or from the main-loop task posted after a background parse. Callbacks
 * reach the queue through weak pointers to itself, so it has to be owned by a shared_ptr.
 */
#include "TSRCommandQueue.h"

#include "TSRCommandDelegate.h"
#include "TSRJSON.h"
#include "TSRPlugin.h"
#include "TSRRunningAction.h"
#include "TSRViewController.h"
#include "TSRWebViewEngineProtocol.h"
#include "platform/Dispatch.h"
#include "platform/Exceptions.h"
#include "platform/JsonFastParse.h"
#include "platform/Log.h"

TSRCommandQueue::TSRCommandQueue(std::weak_ptr<TSRViewController> viewController)
    : viewController_(std::move(viewController)) {}

namespace {
// Batches are the bridge's hot path: the fast parser takes well-formed text, and anything it
// refuses goes through the ordinary parser, which mends lone surrogates or logs why.
Json parseBatch(const std::string& text) {
    // A bare value such as 5 is not returned here but goes through the ordinary parser as well. An
    // object is let through, and fill then logs and drops it.
    if (auto fast = platform::parseJsonFast(text)) {
        if (fast->is_array() || fast->is_object()) return std::move(*fast);
    }
    return tsr_JSONObject(text);
}
}  // namespace

void TSRCommandQueue::fill(BatchHolder& holder, Json parsed) {
    if (!parsed.is_null() && !parsed.is_array()) {
        TSRLog("ERROR: Command batch is not a JSON array; it is dropped: %s", tsrTruncatedJSON(parsed).c_str());
        parsed = nullptr;
    }
    // A batch that did not parse still fills its holder, so later batches are not held up behind it.
    std::lock_guard lock(holder.lock);
    holder.batch = parsed.is_array() ? std::move(parsed) : Json::array();
    holder.next = 0;
    // Setting ready under the lock that executePending also takes makes batch and next visible to
    // the main thread once it sees ready as true.
    holder.ready = true;
}

void TSRCommandQueue::enqueueCommandBatch(std::string batchText) {
    if (batchText.empty()) return;
    auto holder = std::make_shared<BatchHolder>();
    // If batch A has 5000 characters and batch B, arriving next, has 100, B is parsed first but
    // still waits behind A.
    queue_.push_back(holder);
    if (batchText.size() < kBackgroundParseThreshold) {
        fill(*holder, parseBatch(batchText));
        return;
    }
    std::weak_ptr<TSRCommandQueue> weakSelf = weak_from_this();
    // The task shares ownership of the holder but not of the queue, so a parse can finish after
    // the queue is gone; executePending is then not called.
    platform::dispatchBackground([weakSelf, holder, text = std::move(batchText)] {
        fill(*holder, parseBatch(text));
        platform::dispatchMain([weakSelf] {
            if (auto self = weakSelf.lock()) self->executePending();
        });
    });
}

void TSRCommandQueue::executePending() {
    // A start time above zero also marks a turn in progress. An action that leads back here
    // returns at once, and what it queued is left to the running loop or a later turn.
    if (startExecutionTime_ > 0) return;
    startExecutionTime_ = platform::now();
    struct Reset {
        double& time;
        ~Reset() { time = 0; }
    } reset{startExecutionTime_};
    // Keeps the queue alive while an action might release its owner.
    auto keepAlive = shared_from_this();

    while (!queue_.empty()) {
        std::shared_ptr<BatchHolder> holder = queue_.front();
        {
            std::lock_guard lock(holder->lock);
            if (!holder->ready) return;  // still parsing; the parse asks for another turn when done
        }
        // From here on batch and next are used without the lock, since fill writes them once,
        // before ready is set.
        while (holder->next < holder->batch.size()) {
            // Advancing next before the call keeps an entry from running twice and lets an
            // interrupted batch resume. With three entries and a stop after the second, next is 2
            // and the following turn starts with the third.
            Json entry = std::move(holder->batch[holder->next++]);
            // The batch leaves the queue before its last entry runs, so pendingBatchCount no
            // longer counts it during that action; the local holder keeps it alive.
            if (holder->next == holder->batch.size()) queue_.pop_front();
            {
                bool ok = false;
                if (!entry.is_array() || entry.size() != 4) {
                    TSRLog("ERROR: Command entry is not an array of four elements: %s",
                           tsrTruncatedJSON(entry).c_str());
                } else {
                    TSRInvokedUrlCommand command = TSRInvokedUrlCommand::commandFromJson(std::move(entry));
                    ok = execute(command);
                    if (!ok) {
                        // The entry was moved into the command; rebuild its text for the log.
                        Json shown = Json::array({command.callbackId() ? Json(*command.callbackId()) : Json(),
                                                  command.className() ? Json(*command.className()) : Json(),
                                                  command.methodName() ? Json(*command.methodName()) : Json(),
                                                  command.arguments()});
                        TSRLog("%s [Line %d] FAILED pluginJSON = %s", "TSRCommandQueue::executePending", __LINE__,
                               tsrTruncatedJSON(shown).c_str());
                    }
                }
            }
            // The limit is checked after a command, so a turn makes progress even when an action
            // overshoots the 8 ms. With an empty queue there is nothing to resume, and no further
            // turn is posted.
            if (!queue_.empty() && platform::now() - startExecutionTime_ > kMaxExecutionSeconds) {
                std::weak_ptr<TSRCommandQueue> weakSelf = weak_from_this();
                platform::dispatchMainAfter(0, [weakSelf] {
                    if (auto self = weakSelf.lock()) self->executePending();
                });
                return;
            }
        }
        // Only a batch without entries is still queued at this point, as others were removed with
        // their last entry. Left in place, it would keep the outer loop spinning.
        if (holder->batch.empty() && !queue_.empty() && queue_.front() == holder) queue_.pop_front();
    }
}

bool TSRCommandQueue::execute(const TSRInvokedUrlCommand& command) {
    if (!command.className() || !command.methodName()) {
        TSRLog("ERROR: Classname and/or methodName not found for command.");
        return false;
    }
    // After dispose, or once the view controller is gone, the delegate is null and the command
    // ends in the branch for a plug-in that was not found.
    auto vc = viewController_.lock();
    auto delegate = vc ? vc->commandDelegate() : nullptr;
    std::shared_ptr<TSRPlugin> plugin = delegate ? delegate->getCommandInstance(*command.className()) : nullptr;
    if (!plugin) {
        TSRLog("ERROR: Plugin '%s' not found, or is not a TSRPlugin. Check your plugin mapping in config.xml.",
               command.className()->c_str());
        return false;
    }
    const double started = platform::now();
    bool found = false;
    {
        TSRRunningAction running(*command.className(), *command.methodName());
        try {
            found = plugin->invokeAction(*command.methodName(), command);
        } catch (...) {
            // A plug-in that throws fails its own command only: later commands and batches still run.
            found = true;
            TSRLog("ERROR: Method '%s:' of Plugin '%s' (%s) threw: %s", command.methodName()->c_str(),
                   command.className()->c_str(), plugin->className().c_str(), platform::currentExceptionText().c_str());
        }
    }
    if (!found) {
        TSRLog("ERROR: Method '%s:' not defined in Plugin '%s'", command.methodName()->c_str(),
               command.className()->c_str());
    }
    // Clock readings are in seconds: a difference of 0.012 becomes 12 ms and is reported, while
    // 0.009 stays below the 10 ms limit.
    const double elapsedMs = (platform::now() - started) * 1000.0;
    if (elapsedMs > kThreadWarningMs) {
        TSRLog("THREAD WARNING: ['%s'] took '%f' ms. Plugin should use a background thread.",
               command.className()->c_str(), elapsedMs);
    }
    // An action that threw also counts as found, so executePending adds no FAILED line for it.
    return found;
}

void TSRCommandQueue::fetchCommandsFromJs() {
    auto vc = viewController_.lock();
    auto engine = vc ? vc->webViewEngine() : nullptr;
    if (!engine) return;
    std::weak_ptr<TSRCommandQueue> weakSelf = weak_from_this();
    engine->evaluateJavaScript("tessaro.require('tessaro/exec').nativeFetchMessages()",
                               [weakSelf](const Json& value, const std::optional<std::string>& error) {
                                   // An error or an answer that is not a string ends here without
                                   // a log, and no turn is started for batches already queued.
                                   if (error || !value.is_string()) return;
                                   if (auto self = weakSelf.lock()) {
                                       self->enqueueCommandBatch(value.get<std::string>());
                                       self->executePending();
                                   }
                               });
}
