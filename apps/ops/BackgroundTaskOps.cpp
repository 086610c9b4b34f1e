// Control ops of background tasks: the system says the app's background time is up.
#include "ControlOps.h"
#include "platform/BackgroundTask.h"

namespace {
// {"op": "expireBackgroundTasks"}: every running background task's expiry handler runs; answered
// by {"event": "backgroundTasksExpired", "count": N}.
platform::Device::InputResult expireBackgroundTasks(const std::string&, const Json&, controlops::Context& context) {
    size_t count = platform::BackgroundTasks::expireAll();
    context.device.emit({{"event", "backgroundTasksExpired"}, {"count", count}});
    return std::nullopt;
}
}  // namespace

TSR_CONTROL_OP("expireBackgroundTasks", expireBackgroundTasks);
