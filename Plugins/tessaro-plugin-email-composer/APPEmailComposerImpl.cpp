/*
 * Turns the page's mail properties into something that can be sent: a draft with its attachments
 * loaded, or a URL for another mail application. Each attachment URI is routed by its prefix to a
 * reader for absolute files, bundle images, web assets, embedded base64 data or plain paths. File
 * reads are gated by either the sandbox check or a test that the resolved path stays inside the
 * bundle. Bad input is dropped or logged rather than thrown, so one unreadable attachment does not
 * stop the rest.
 */
#include "APPEmailComposerImpl.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>

#include "platform/AppSandbox.h"
#include "platform/Base64.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/GLibPtr.h"
#include "platform/Log.h"
#include "platform/MimeType.h"

namespace {

constexpr const char* kSandboxFeature = "the e-mail composer";

// Searching backward from position 0 tests just the start, so a long base64 URI is not scanned
// through.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Trailing slashes are dropped first: "a/b/" gives "b". A lone "/" gives an empty name.
std::string lastPathComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::optional<std::string> readFile(const std::string& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    // The regular-file test turns away folders and devices before anything is read.
    if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) || !g_file_get_contents(path.c_str(), &contents, &length, nullptr))
        return std::nullopt;
    platform::GCharPtr owned(contents);
    // Built with the length, since attachment data may contain zero bytes.
    return std::string(contents, length);
}

std::string bundlePath() {
    auto bundle = platform::Bundle::mainBundle();
    return bundle ? bundle->bundlePath() : std::string();
}

// The path inside the bundle, or nullopt when ".." or a link would lead out of it.
std::optional<std::string> insideBundle(const std::string& relative) {
    const std::string root = bundlePath();
    if (root.empty()) return std::nullopt;
    std::error_code error;
    // Both paths are resolved the same way, so a bundle that is itself reached through a link
    // still matches. The weak form accepts a missing file, which then fails when it is read.
    const auto base = std::filesystem::weakly_canonical(root, error);
    if (error) return std::nullopt;
    const auto target = std::filesystem::weakly_canonical(std::filesystem::path(root) / relative, error);
    if (error) return std::nullopt;
    // Compares whole path components, not characters: with the base /opt/app, the target
    // /opt/app2/x differs at "app2" and is refused, though its text begins with the base.
    if (std::mismatch(base.begin(), base.end(), target.begin(), target.end()).first != base.end()) return std::nullopt;
    return target.string();
}

// Lets the page give one text or an array. Items that are not texts are skipped, and any other
// kind gives an empty list.
std::vector<std::string> stringList(const Json& value) {
    std::vector<std::string> out;
    if (value.is_string()) out.push_back(value.get<std::string>());
    if (value.is_array())
        for (const auto& item : value)
            if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

std::string stringProperty(const Json& properties, const char* key) {
    auto it = properties.find(key);
    return it != properties.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A value of a mailto-style URL keeps the characters that would start another field, a fragment or
// an escape escaped, so a value can only ever be that value.
std::string escapeFieldCharacters(const std::string& text, std::string_view characters = "&=?#%") {
    std::string out;
    for (char c : text) {
        if (characters.find(c) == std::string_view::npos) {
            out.push_back(c);
            continue;
        }
        // Room for "%", two digits and the terminator, as in "%26" for "&". The unsigned cast
        // below keeps a byte above 127 from widening to more digits.
        char escape[4];
        snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
        out += escape;
    }
    return out;
}

// The separating commas are added after escaping and stay literal, while "&" or "?" within a
// recipient is escaped.
std::string joinedRecipients(const std::vector<std::string>& recipients) {
    std::string out;
    for (const auto& r : recipients) out += (out.empty() ? "" : ",") + escapeFieldCharacters(r);
    return out;
}
}  // namespace

Json APPEmailComposerImpl::canSendMail(const Json& scheme) const {
    std::string text = scheme.is_string() ? scheme.get<std::string>() : "mailto:";
    // A bare scheme such as "foo" becomes "foo:", so the probe has the form of a URL.
    if (text.find(':') == std::string::npos) text += ":";
    const std::string probe =
        platform::percentEncode(text + "?" + kProbeAddress, platform::UrlCharset::Fragment);
    auto ask = [probe] {
        auto& device = platform::Device::current();
        auto url = platform::Url::parse(probe);
        // Text that does not parse as a URL counts as no application.
        return std::make_pair(device.profile().canSendMail, url && device.canOpenURL(*url));
    };
    std::pair<bool, bool> answer;
    // Waiting here for a block queued on this same thread would never end, so on the main thread
    // the question is asked directly.
    if (platform::isMainThread()) {
        answer = ask();
    } else {
        std::promise<std::pair<bool, bool>> promise;
        auto future = promise.get_future();
        // Capturing locals by reference relies on get() below holding this frame until the value
        // is set. The main thread must not be waiting for the calling thread meanwhile, or both
        // would hang.
        platform::dispatchMain([&promise, &ask] { promise.set_value(ask()); });
        answer = future.get();
    }
    return Json::array({answer.first, answer.second});
}

platform::MailDraft APPEmailComposerImpl::draftFromProperties(const Json& properties) const {
    platform::MailDraft draft;
    // Looking up keys with value() throws on anything but an object, so other kinds become an
    // empty one and give an empty draft.
    const Json props = properties.is_object() ? properties : Json::object();
    draft.subject = stringProperty(props, "subject");
    draft.body = stringProperty(props, "body");
    // The key is checked before indexing because reading a missing key of a constant JSON object
    // is undefined. Only a real true counts; the text "true" does not.
    draft.isHtml = props.contains("isHtml") && props["isHtml"].is_boolean() && props["isHtml"].get<bool>();
    draft.to = stringList(props.value("to", Json()));
    draft.cc = stringList(props.value("cc", Json()));
    draft.bcc = stringList(props.value("bcc", Json()));
    for (const auto& uri : stringList(props.value("attachments", Json()))) {
        auto data = getDataForAttachmentPath(uri);
        if (!data) continue;
        const std::string name = getBasenameFromAttachmentPath(uri);
        // The type follows the last dot: "a.tar.gz" is looked up as "gz", and a name without a dot
        // gets the general binary type.
        const size_t dot = name.rfind('.');
        draft.attachments.push_back(
            {name, getMimeTypeFromFileExtension(dot == std::string::npos ? "" : name.substr(dot + 1)), std::move(*data)});
    }
    return draft;
}

std::string APPEmailComposerImpl::urlFromProperties(const Json& properties) const {
    const Json props = properties.is_object() ? properties : Json::object();
    std::string url = stringProperty(props, "app");
    if (url.find("://") == std::string::npos) url += "://";
    std::vector<std::string> parameters;
    for (const char* key : {"to", "cc", "bcc"}) {
        auto recipients = stringList(props.value(key, Json()));
        if (!recipients.empty()) parameters.push_back(std::string(key) + "=" + joinedRecipients(recipients));
    }
    for (const char* key : {"subject", "body"}) {
        std::string value = stringProperty(props, key);
        if (!value.empty())
            parameters.push_back(std::string(key) + "=" +
                                 // The host set already escapes "?", "#" and "%"; "&" and "=" it keeps.
                                 escapeFieldCharacters(platform::percentEncode(value, platform::UrlCharset::Host), "&="));
    }
    // Attachments are only reported here; the URL is still built from the other properties.
    if (!stringList(props.value("attachments", Json())).empty())
        TSRLog("The 'mailto' URI Scheme (RFC 2368) does not support attachments.");
    std::string query;
    for (const auto& p : parameters) query += (query.empty() ? "" : "&") + p;
    // Without parameters no "?" is added.
    return query.empty() ? url : url + "?" + query;
}

std::optional<std::string> APPEmailComposerImpl::getDataForAttachmentPath(const std::string& uri) const {
    std::optional<std::string> data;
    if (startsWith(uri, "file:///"))
        data = dataForAbsolutePath(uri);
    else if (startsWith(uri, "res:"))
        data = dataForResource(uri);
    else if (startsWith(uri, "file://"))
        data = dataForAsset(uri);
    else if (startsWith(uri, "app://"))
        data = std::nullopt;  // names no settled place inside the app: never any data
    else if (startsWith(uri, "base64:"))
        return dataFromBase64(uri);
    else if (platform::AppSandbox::mayRead(uri, kSandboxFeature))
        data = readFile(uri);
    if (!data) TSRLog("File not found: %s", uri.c_str());
    return data;
}

std::optional<std::string> APPEmailComposerImpl::dataForAbsolutePath(const std::string& uri) const {
    // A path outside what the app may reach is not attached: answered as a file not found.
    const std::string path = replaceAll(uri, "file://", "");
    if (!platform::AppSandbox::mayRead(path, kSandboxFeature)) return std::nullopt;
    return readFile(path);
}

std::optional<std::string> APPEmailComposerImpl::dataForResource(const std::string& uri) const {
    std::string name = lastPathComponent(uri);
    // A dot in first place is part of the name, not the start of an extension. So "logo.png"
    // becomes "logo", while ".logo" stays whole.
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    // "icon" is an alias for the app icon's image in the bundle.
    if (name == "icon") name = "AppIcon60x60@3x";
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    // The image is named without scale or type; a bundle keeps PNG images, plain or per scale.
    for (const char* suffix : {".png", "@3x.png", "@2x.png"}) {
        if (auto path = insideBundle(name + suffix))
            if (auto data = readFile(*path)) return data;
    }
    return std::nullopt;
}

std::optional<std::string> APPEmailComposerImpl::dataForAsset(const std::string& uri) const {
    auto path = insideBundle(replaceAll(uri, "file:/", "www"));
    if (!path) {
        TSRLog("Attachment outside the app bundle refused: %s", uri.c_str());
        return std::nullopt;
    }
    return readFile(*path);
}

std::optional<std::string> APPEmailComposerImpl::dataFromBase64(const std::string& uri) const {
    // The data follows "base64:", the file name and the two characters after it (normally "//"),
    // matched the way the pattern "^base64:[^/]+.." is; found by hand, as a regex engine would
    // recurse once per character of a large attachment.
    const size_t nameStart = std::string_view("base64:").size();
    // In "base64:a.txt//SGk=" the name starts at 7, the slash is at 12 and the data starts at 14.
    // The minimum turns "not found" into the text's end, which leaves the data empty.
    const size_t slash = std::min(uri.find('/', nameStart), uri.size());
    const size_t dataStart = std::min(slash + 2, uri.size());
    if (dataStart < nameStart + 3) {
        // Cut to 64 characters so that a large attachment does not fill the log.
        TSRLog("Not a base64 attachment: %s", uri.substr(0, 64).c_str());
        return std::nullopt;
    }
    auto bytes = platform::base64DecodeStrict(std::string_view(uri).substr(dataStart));
    if (!bytes) {
        TSRLog("Invalid base64 data in attachment %s", getBasenameFromAttachmentPath(uri).c_str());
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

std::string APPEmailComposerImpl::getMimeTypeFromFileExtension(const std::string& extension) {
    if (extension.empty()) return "application/octet-stream";
    // The lookup takes a file name, so one is made up around the extension, which comes without
    // its dot.
    return platform::mimeTypeForFileName("attachment." + extension).value_or("application/octet-stream");
}

std::string APPEmailComposerImpl::getBasenameFromAttachmentPath(const std::string& uri) {
    if (startsWith(uri, "base64:")) {
        std::string name = replaceAll(uri, "base64:", "");
        // "base64:a.txt//SGk=" gives "a.txt"; without "//" everything behind the prefix is the
        // name.
        const size_t cut = name.find("//");
        return cut == std::string::npos ? name : name.substr(0, cut);
    }
    return lastPathComponent(uri);
}
