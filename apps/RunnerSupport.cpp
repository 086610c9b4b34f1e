/*
 * Connects the app to its process: events to stdout, control lines from stdin, termination
 * signals, and the start of the app itself. The input watch and the signal sources hold raw
 * pointers to their objects, so each destructor removes the sources still installed. prepareApp
 * must succeed before launchApp, because it sets the main bundle, container root and user defaults
 * for the run.
 */
#include "RunnerSupport.h"

#include <glib-unix.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>

#include "AppDelegate.h"
#include "platform/AppContainer.h"
#include "platform/AppSandbox.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/GLibPtr.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/WorkerConfinement.h"

void EventWriter::write(const Json& event) {
    std::string line = tsrDumpCompact(event);
    line.push_back('\n');
    // The line is complete, newline included, before the lock is taken. Holding it over write and
    // flush keeps lines from two threads from mixing.
    std::lock_guard lock(mutex_);
    fwrite(line.data(), 1, line.size(), stdout);
    fflush(stdout);
}

ControlInput::ControlInput(ControlSession& session) : session_(session) {
    channel_ = g_io_channel_unix_new(STDIN_FILENO);
    // A null encoding passes bytes through unchecked; with GLib's default of UTF-8, a malformed
    // byte would fail the read before the JSON parser saw the line.
    g_io_channel_set_encoding(channel_, nullptr, nullptr);
    // Without this, half a line on stdin would block the main loop; now the read returns
    // G_IO_STATUS_AGAIN.
    g_io_channel_set_flags(channel_, G_IO_FLAG_NONBLOCK, nullptr);
    // Below the main queue's priority: work already dispatched runs before the next line is read.
    watch_ = g_io_add_watch_full(channel_, G_PRIORITY_LOW, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, this,
                                 nullptr);
}

ControlInput::~ControlInput() {
    // Zero means onInput has already ended the watch.
    if (watch_) {
        if (GSource* source = g_main_context_find_source_by_id(nullptr, watch_)) g_source_destroy(source);
    }
    g_io_channel_unref(channel_);
}

gboolean ControlInput::onInput(GIOChannel* channel, GIOCondition, gpointer data) {
    auto* self = static_cast<ControlInput*>(data);
    gchar* raw = nullptr;
    gsize length = 0;
    gsize terminator = 0;
    GIOStatus status = g_io_channel_read_line(channel, &raw, &length, &terminator, nullptr);
    platform::GCharPtr line(raw);
    if (status == G_IO_STATUS_NORMAL && line) {
        // For "{}\r\n" length is 4 and terminator 2, so two bytes are passed on. A last line
        // without a line end has both equal and stays whole.
        if (terminator < length) length = terminator;  // without the line end
        if (self->session_.handleLine(std::string_view(line.get(), length)) == ControlSession::Outcome::Quit) {
            // Returning G_SOURCE_REMOVE destroys the source, so the id is cleared for the
            // destructor.
            self->watch_ = 0;
            platform::quitMainLoop();
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }
    if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;  // a line not complete yet
    self->watch_ = 0;
    // End of input or a read error: pending work runs to idle before the loop is told to quit.
    self->session_.endOfInput();
    platform::quitMainLoop();
    return G_SOURCE_REMOVE;
}

TerminationSignals::TerminationSignals(std::function<void()> terminate) : terminate_(std::move(terminate)) {
    // GLib calls onSignal from the main loop and not in signal context, so terminate may do
    // ordinary work.
    sources_[0] = g_unix_signal_add(SIGINT, onSignal, this);
    sources_[1] = g_unix_signal_add(SIGTERM, onSignal, this);
}

TerminationSignals::~TerminationSignals() {
    for (guint source : sources_)
        if (source) g_source_remove(source);
}

gboolean TerminationSignals::onSignal(gpointer data) {
    auto* self = static_cast<TerminationSignals*>(data);
    if (self->terminate_) self->terminate_();
    // Keeps the source installed, so its id stays valid for the destructor and a further signal
    // calls terminate again.
    return G_SOURCE_CONTINUE;
}

PreparedApp prepareApp(const RunOptions& options) {
    PreparedApp prepared;
    auto bundle = platform::Bundle::bundleWithPath(options.bundle);
    if (!bundle) {
        fprintf(stderr, "tessaro-run: %s is not an app bundle folder\n", options.bundle.c_str());
        prepared.exitStatus = 1;
        return prepared;
    }
    if (options.openURL) {
        prepared.openURL = platform::Url::parse(*options.openURL);
        if (!prepared.openURL) {
            fprintf(stderr, "tessaro-run: --open-url needs an absolute URL, not %s\n", options.openURL->c_str());
            prepared.exitStatus = 2;
            return prepared;
        }
    }
    // Both failure returns lie above this point, so a bad bundle or URL leaves the global state
    // untouched.
    platform::Bundle::setMainBundle(bundle);
    platform::AppContainer::setRoot(options.data ? *options.data
                                                 : platform::AppContainer::defaultRootFor(bundle->bundleIdentifier()));
    platform::UserDefaults::resetStandard();
    prepared.noAppSandbox = options.noAppSandbox;
    return prepared;
}

// Says what the app sandbox does in this run and arms its kernel wall. The path policy is set
// before launch (on unless turned off); the lines follow the shell's own start-up line.
static void reportAppSandbox(bool off) {
    if (off) {
        TSRLog("App sandbox is off (--no-app-sandbox): pages can reach every file the user can; for debugging only");
        return;
    }
    TSRLog("App sandbox: pages reach the app's data container %s (read and write) and its bundle %s (read only)",
           platform::AppSandbox::containerRoot().c_str(), platform::AppSandbox::bundleRoot().c_str());
    platform::WorkerConfinement::arm();
}

bool launchApp(platform::Application& application, const PreparedApp& prepared) {
    platform::AppSandbox::setEnabled(!prepared.noAppSandbox);
    application.setDelegate(std::make_shared<AppDelegate>());
    application.launch(prepared.openURL);
    if (auto failure = application.launchFailure()) {
        fprintf(stderr, "tessaro-run: the app could not start: %s\n", failure->c_str());
        return false;
    }
    reportAppSandbox(prepared.noAppSandbox);
    // The URL was also an argument of launch; this call delivers it as an opened URL once the
    // start has succeeded.
    if (prepared.openURL) application.openURL(*prepared.openURL);
    return true;
}
