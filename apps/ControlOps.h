// Ops of the control protocol that belong to a device service (network, camera, push, ...): each
// service's ops live in a file of their own in apps/ops/ and register themselves by name from a
// static initialiser (TSR_CONTROL_OP). The session looks an op up here when it is not a core op.
#pragma once
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/Json.h"
#include "platform/Url.h"

namespace controlops {

// A control line that cannot be used; its text becomes the error event.
struct BadLine : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Context {
    platform::Device& device;
    platform::Application& application;
};

// Applies the op; nullopt when done, or the reason it could not be done (an error event). Throws
// BadLine for a malformed line.
using Handler = std::function<platform::Device::InputResult(const std::string& op, const Json& line, Context& context)>;

// Registers an op; a name registered twice keeps the first and logs the second.
bool add(const std::string& name, Handler handler);
const Handler* find(const std::string& name);

// Field readers: a missing or mistyped field throws BadLine naming the op and the field.
const Json& field(const Json& line, const std::string& op, const char* name);
std::string stringField(const Json& line, const std::string& op, const char* name);
std::optional<std::string> optionalString(const Json& line, const std::string& op, const char* name);
double numberField(const Json& line, const std::string& op, const char* name);
std::optional<double> optionalNumber(const Json& line, const std::string& op, const char* name);
std::optional<bool> optionalBool(const Json& line, const std::string& op, const char* name);
platform::Url urlField(const Json& line, const std::string& op, const char* name);

}  // namespace controlops

#define TSR_CONTROL_OP_CONCAT2(a, b) a##b
#define TSR_CONTROL_OP_CONCAT(a, b) TSR_CONTROL_OP_CONCAT2(a, b)
// TSR_CONTROL_OP("name", handler) at namespace scope in a file of apps/ops/.
#define TSR_CONTROL_OP(name, handler) \
    static const bool TSR_CONTROL_OP_CONCAT(tsrControlOp_, __LINE__) = ::controlops::add(name, handler)
