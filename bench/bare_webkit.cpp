// A bare WebKitGTK program to compare the shell against: one window, one page that posts a script
// message and gets a script back, nothing else. It measures
//   - the round trip page -> native -> page per call (the page posts, native evaluates a script
//     that makes the page post the next message), and
//   - the time from the start of main() to the page's load-finished, and from the launch when
//     --t0 gives its wall-clock time in nanoseconds (so loading the program itself counts).
// With --message entry the page posts what the shell's bridge posts, a command entry
// ["<callback id>", "<service>", "<action>", [n]], instead of a bare number, so the cost of the
// message itself can be told apart from the shell's own work. With --reply each script is
// evaluated with a completion, so its value comes back to native as the shell's callback
// scripts' values do (they carry the commands the page queued meanwhile). With --message-reply
// the page posts the entry through WebKitGTK's reply-capable handler and runs the script text it
// gets back (instead of native evaluating a script).
// Figures are printed as JSON lines on stdout.
// Usage: bare_webkit [--calls N] [--warmup N] [--message number|entry] [--reply] [--message-reply]
//                    [--startup-only] [--t0 NS]
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* kPage = R"html(<!doctype html><html><head><title>bare</title><script>
window.__pong = function (i) { window.webkit.messageHandlers.bench.postMessage(i + 1); };
window.__pongEntry = function (i) {
  window.webkit.messageHandlers.bench.postMessage(['Bench' + (1000000 + i), 'Bench', 'echo', [i + 1]]);
};
window.__pongReplied = function (i) {
  window.webkit.messageHandlers.benchReply.postMessage(['Bench' + (1000000 + i), 'Bench', 'echo', [i + 1]])
    .then(function (script) { (0, eval)(script); });
};
</script></head><body>bare</body></html>)html";

struct Run {
    GMainLoop* loop = nullptr;
    WebKitWebView* view = nullptr;
    gint64 mainStart = 0;  // entry of main()
    gint64 launchRealtimeNs = 0;
    bool startupOnly = false;
    bool entryMessage = false;
    bool reply = false;
    bool messageReply = false;
    long calls = 1000;
    long warmup = 50;
    long received = 0;
    gint64 last = 0;
    std::vector<double> roundTrips;  // microseconds
    bool started = false;
};

void printLine(const char* metric, const std::string& fields) {
    std::printf("{\"bench\":\"bare_webkit\",\"metric\":\"%s\",%s}\n", metric, fields.c_str());
    std::fflush(stdout);
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void reportRoundTrips(const Run& run) {
    double sum = 0;
    for (double v : run.roundTrips) sum += v;
    double mean = run.roundTrips.empty() ? 0 : sum / static_cast<double>(run.roundTrips.size());
    char fields[512];
    std::snprintf(
        fields, sizeof fields,
        "\"message\":\"%s\",\"reply\":%s,\"message_reply\":%s,\"calls\":%zu,\"mean_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f",
        run.entryMessage ? "entry" : "number", run.reply ? "true" : "false", run.messageReply ? "true" : "false",
        run.roundTrips.size(), mean, percentile(run.roundTrips, 0.5),
        percentile(run.roundTrips, 0.95), percentile(run.roundTrips, 0.0), percentile(run.roundTrips, 1.0));
    printLine("roundtrip", fields);
}

void onReply(GObject* source, GAsyncResult* result, gpointer) {
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
    if (value) g_object_unref(value);
}

// Counts the round trip; false once the run is over. The number the message carries goes to i.
bool countRoundTrip(Run* run, JSCValue* value, long& i) {
    const gint64 now = g_get_monotonic_time();
    i = 0;
    if (jsc_value_is_array(value)) {
        // A command entry: the number is the first argument.
        JSCValue* arguments = jsc_value_object_get_property_at_index(value, 3);
        JSCValue* first = arguments ? jsc_value_object_get_property_at_index(arguments, 0) : nullptr;
        i = first ? static_cast<long>(jsc_value_to_int32(first)) : 0;
        if (first) g_object_unref(first);
        if (arguments) g_object_unref(arguments);
    } else {
        i = static_cast<long>(jsc_value_to_int32(value));
    }
    if (run->received > run->warmup) run->roundTrips.push_back(static_cast<double>(now - run->last));
    run->last = now;
    ++run->received;
    if (run->received > run->warmup + run->calls) {
        reportRoundTrips(*run);
        g_main_loop_quit(run->loop);
        return false;
    }
    return true;
}

void onMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* run = static_cast<Run*>(data);
    long i = 0;
    if (!countRoundTrip(run, value, i)) return;
    std::string script = (run->entryMessage ? "__pongEntry(" : "__pong(") + std::to_string(i) + ")";
    webkit_web_view_evaluate_javascript(run->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        run->reply ? onReply : nullptr, nullptr);
}

// The reply carries a script as long as the one evaluated otherwise; the page runs it.
gboolean onMessageWithReply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* run = static_cast<Run*>(data);
    long i = 0;
    if (!countRoundTrip(run, value, i)) return FALSE;
    std::string script = "__pongReplied(" + std::to_string(i) + ")";
    JSCValue* text = jsc_value_new_string(jsc_value_get_context(value), script.c_str());
    webkit_script_message_reply_return_value(reply, text);
    g_object_unref(text);
    return TRUE;
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* run = static_cast<Run*>(data);
    if (event != WEBKIT_LOAD_FINISHED || run->started) return;
    run->started = true;
    const gint64 now = g_get_monotonic_time();
    char fields[160];
    double sinceLaunch = run->launchRealtimeNs ? (static_cast<double>(g_get_real_time()) * 1000.0 -
                                                  static_cast<double>(run->launchRealtimeNs)) / 1e6
                                               : -1;
    std::snprintf(fields, sizeof fields, "\"ms_since_main\":%.1f,\"ms_since_launch\":%.1f",
                  static_cast<double>(now - run->mainStart) / 1000.0, sinceLaunch);
    printLine("startup_to_load_finished", fields);
    if (run->startupOnly) {
        g_main_loop_quit(run->loop);
        return;
    }
    webkit_web_view_evaluate_javascript(view, run->messageReply ? "__pongReplied(0)" : "__pong(0)", -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    Run run;
    run.mainStart = g_get_monotonic_time();
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--startup-only") == 0)
            run.startupOnly = true;
        else if (hasValue && std::strcmp(argv[i], "--calls") == 0)
            run.calls = std::max(1L, std::atol(argv[++i]));
        else if (hasValue && std::strcmp(argv[i], "--warmup") == 0)
            run.warmup = std::max(0L, std::atol(argv[++i]));
        else if (hasValue && std::strcmp(argv[i], "--t0") == 0)
            run.launchRealtimeNs = std::atoll(argv[++i]);
        else if (hasValue && std::strcmp(argv[i], "--message") == 0)
            run.entryMessage = std::strcmp(argv[++i], "entry") == 0;
        else if (std::strcmp(argv[i], "--reply") == 0)
            run.reply = true;
        else if (std::strcmp(argv[i], "--message-reply") == 0)
            run.messageReply = run.entryMessage = true;
    }
    g_setenv("GTK_A11Y", "none", FALSE);  // no accessibility bus under Xvfb: starting one only adds noise
    if (!gtk_init_check()) {
        std::fprintf(stderr, "bare_webkit: no display (run it under xvfb-run -a)\n");
        return 1;
    }
    run.loop = g_main_loop_new(nullptr, FALSE);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::bench", G_CALLBACK(onMessage), &run);
    webkit_user_content_manager_register_script_message_handler(content, "bench", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::benchReply", G_CALLBACK(onMessageWithReply), &run);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "benchReply", nullptr);
    run.view = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr)));
    g_object_unref(content);
    g_signal_connect(run.view, "load-changed", G_CALLBACK(onLoadChanged), &run);

    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 390, 844);
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(run.view));
    gtk_window_present(GTK_WINDOW(window));
    webkit_web_view_load_html(run.view, kPage, "about:blank");

    g_main_loop_run(run.loop);

    gtk_window_destroy(GTK_WINDOW(window));
    g_object_unref(run.view);
    g_main_loop_unref(run.loop);
    return 0;
}
