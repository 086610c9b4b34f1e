// tsrfile URLs from the page and the paths they resolve to: whatever the URL (and whatever path a
// getFile asks for below it), the device path lies inside its filesystem's root, compared
// component by component after "." and ".." are applied as the kernel applies them, or there is
// no device path at all.
#include <vector>

#include "FuzzCheck.h"
#include "TSRFilePaths.h"
#include "TSRFilesystemURL.h"
#include "TSRLocalFilesystem.h"

namespace {
// The components a path names once "." and empty components are dropped and ".." climbs (never
// above "/").
std::vector<std::string_view> kernelComponents(std::string_view path) {
    std::vector<std::string_view> out;
    for (auto part : fuzz::split(path, '/', SIZE_MAX)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(part);
    }
    return out;
}

void checkInside(const std::optional<std::string>& device, const TSRLocalFilesystem& fs, std::string_view input) {
    if (!device) return;
    FUZZ_CHECK(device->find('\0') == std::string::npos, "NUL in device path for \"%s\"", fuzz::shown(input).c_str());
    FUZZ_CHECK(!device->empty() && device->front() == '/', "relative device path \"%s\"", fuzz::shown(*device).c_str());
    const auto root = kernelComponents(fs.fsRoot());
    const auto path = kernelComponents(*device);
    bool inside = path.size() >= root.size();
    for (size_t i = 0; inside && i < root.size(); ++i) inside = path[i] == root[i];
    FUZZ_CHECK(inside, "\"%s\" resolves to \"%s\", outside \"%s\"", fuzz::shown(input).c_str(),
               fuzz::shown(*device).c_str(), fs.fsRoot().c_str());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TSRLocalFilesystem roots[] = {{"persistent", "/fuzz/data/Documents"}, {"root", "/fuzz/slash/"}};
    // A URL, and after the first line break a path asked for below it (getFile / getDirectory).
    const auto fields = fuzz::split(fuzz::asText(data, size), '\n', 2);
    const TSRFilesystemURL url(fields[0]);
    for (auto& fs : roots) {
        checkInside(fs.filesystemPathForURL(url), fs, fields[0]);
        if (url.fullPath()) checkInside(fs.filesystemPathForFullPath(*url.fullPath()), fs, fields[0]);
        if (fields.size() < 2 || fields[1].find(':') != std::string_view::npos) continue;
        // The steps getFile takes from a base URL and a requested path to the device.
        const std::string joined = tsrpath::appendComponent(url.fullPath().value_or(""), fields[1]);
        const auto target = fs.URLforFullPath(TSRLocalFilesystem::normalizePath(joined));
        if (target) checkInside(fs.filesystemPathForURL(*target), fs, fuzz::asText(data, size));
        // A device path under the root maps back to a full path that resolves to it again.
        if (auto device = fs.filesystemPathForFullPath(std::string(fields[1]))) {
            if (auto back = fs.fullPathForFileSystemPath(*device))
                checkInside(fs.filesystemPathForFullPath(*back), fs, fields[1]);
        }
    }
    return 0;
}
