// Control ops of the device's network services: roots added to the device's trust store.
#include "ControlOps.h"
#include "platform/http/Trust.h"

namespace {
// {"op": "addRootCert", "path": FILE}: FILE (PEM or DER) becomes a trusted root of the device.
platform::Device::InputResult addRootCert(const std::string& op, const Json& line, controlops::Context& context) {
    std::string path = controlops::stringField(line, op, "path");
    if (auto problem = platform::http::DeviceAnchors::addRootCertificate(path)) return problem;
    context.device.emit({{"event", "rootCertAdded"}, {"path", path}});
    return std::nullopt;
}
}  // namespace

TSR_CONTROL_OP("addRootCert", addRootCert);
