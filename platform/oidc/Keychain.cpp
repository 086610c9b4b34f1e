/*
 * Keeps secrets by service and account, in the desktop's secret service when that is built in and
 * switched on, otherwise in a JSON file in the app's library folder. Saving turns to the file when
 * the secret service does not take the item, and loading does so when it has no answer. Removing
 * clears both places. The file's content is not cached: each use reads it anew, with fileMutex
 * held from reading to writing.
 */
#include "platform/oidc/Keychain.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

#ifdef TSR_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

#include "platform/AppContainer.h"
#include "platform/Json.h"
#include "platform/Log.h"

namespace platform::oidc {
namespace {

// Atomic because it is read without the mutex. Off until setUseSecretService turns it on.
std::atomic<bool> useSecretService{false};
// Keeps two threads from each reading the file and then overwriting the other's change. It does
// not reach other processes.
std::mutex fileMutex;

#ifdef TSR_HAVE_LIBSECRET
const SecretSchema* schema() {
    // The zeroed attribute entries after these two also end the list. Items are matched by schema
    // name and attributes, so changing either leaves stored items unfound.
    static const SecretSchema s = [] {
        SecretSchema schema{};  // the reserved fields stay zero
        schema.name = "org.orvane.tessaro.Keychain";
        schema.flags = SECRET_SCHEMA_NONE;
        schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return schema;
    }();
    return &s;
}

// Each answers false when no secret service could be reached: the file is used then.
bool secretSave(const std::string& service, const std::string& account, const std::string& secret) {
    GError* error = nullptr;
    const std::string label = "Tessaro sign-in (" + service + ")";
    // The attribute pairs must agree with the schema, and the closing nullptr ends the variable
    // argument list.
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                             &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error) g_error_free(error);
    return ok;
}

// The outer optional says whether the service could be asked, the inner one whether it had the
// item.
std::optional<std::optional<std::string>> secretLoad(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                                               account.c_str(), nullptr);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    // An empty inner optional inside a filled outer one: asked, and nothing there. A plain nullopt
    // would report the service as unreachable.
    if (!found) return std::optional<std::string>();
    std::string value(found);
    // Memory from libsecret goes back through its own function, once the text has been copied.
    secret_password_free(found);
    return std::optional<std::string>(std::move(value));
}

void secretRemove(const std::string& service, const std::string& account) {
    secret_password_clear_sync(schema(), nullptr, nullptr, "service", service.c_str(), "account", account.c_str(), nullptr);
}
#else
// Without libsecret these answers, "not stored" and "not reachable", send every call on to the
// file.
bool secretSave(const std::string&, const std::string&, const std::string&) { return false; }
std::optional<std::optional<std::string>> secretLoad(const std::string&, const std::string&) { return std::nullopt; }
void secretRemove(const std::string&, const std::string&) {}
#endif

// A missing or unreadable file, or one that is not a JSON object, counts as an empty store.
Json readFile() {
    std::ifstream in(Keychain::filePath());
    if (!in) return Json::object();
    std::stringstream text;
    text << in.rdbuf();
    Json parsed = Json::parse(text.str(), nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

bool writeFile(const Json& items) {
    const std::string path = Keychain::filePath();
    gchar* dir = g_path_get_dirname(path.c_str());
    g_mkdir_with_parents(dir, 0700);
    // Creating the directory leaves the mode of an existing one alone, so it is narrowed to the
    // user separately.
    g_chmod(dir, 0700);
    g_free(dir);
    const std::string text = items.dump();
    GError* error = nullptr;
    // Written whole and readable by the user only.
    gboolean ok = g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                                           G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error);
    if (!ok) {
        platform::log(std::string("Keychain: could not write its file: ") + (error ? error->message : "unknown error"));
        if (error) g_error_free(error);
    }
    return ok;
}

}  // namespace

void Keychain::setUseSecretService(bool use) { useSecretService = use; }

std::string Keychain::filePath() { return AppContainer::libraryPath() + "/Keychain/items.json"; }

bool Keychain::save(const std::string& service, const std::string& account, const std::string& secret) {
    // Once the secret service has taken the item, the file is neither read nor changed.
    if (useSecretService && secretSave(service, account, secret)) return true;
    std::lock_guard lock(fileMutex);
    Json items = readFile();
    // Creates the service's entry if there is none yet, and replaces a secret already stored for
    // the account.
    items[service][account] = secret;
    return writeFile(items);
}

std::optional<std::string> Keychain::load(const std::string& service, const std::string& account) {
    if (useSecretService) {
        // An item the service does not have is still looked for in the file, where it may have
        // been saved while the service was off or out of reach.
        if (auto found = secretLoad(service, account)) {
            if (*found) return *found;
        }
    }
    std::lock_guard lock(fileMutex);
    Json items = readFile();
    auto s = items.find(service);
    // Entries of an unexpected type are treated as not found instead of throwing.
    if (s == items.end() || !s->is_object()) return std::nullopt;
    auto a = s->find(account);
    if (a == s->end() || !a->is_string()) return std::nullopt;
    return a->get<std::string>();
}

void Keychain::remove(const std::string& service, const std::string& account) {
    // Both places are cleared, since load would otherwise find a copy left in the file.
    if (useSecretService) secretRemove(service, account);
    std::lock_guard lock(fileMutex);
    Json items = readFile();
    auto s = items.find(service);
    // Nothing to erase means nothing to write, so the file is not created or touched.
    if (s == items.end() || !s->is_object() || !s->contains(account)) return;
    s->erase(account);
    writeFile(items);
}

}  // namespace platform::oidc
