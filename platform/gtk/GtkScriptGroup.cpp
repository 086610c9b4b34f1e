#include "platform/gtk/GtkScriptGroup.h"

namespace platform {
namespace {
// Scripts at least this long go alone rather than being copied into a joined one; a joined one
// leaves once it is about this big.
constexpr size_t kJoinedScriptLimit = 64 * 1024;
constexpr size_t kGroupLimit = 4 * kJoinedScriptLimit;
constexpr std::string_view kOpen = "try{";
// The line break ends a trailing line comment of the script.
constexpr std::string_view kClose = "\n}catch(e){}\n";
}  // namespace

// Ready while scripts wait; at a priority above everything else on the loop, so they leave as
// soon as the turn that made them returns.
struct GtkScriptGroup::Source {
    GSource base;
    GtkScriptGroup* group;

    static gboolean prepare(GSource* source, gint* timeout) {
        *timeout = -1;
        return reinterpret_cast<Source*>(source)->group->count_ > 0;
    }
    static gboolean check(GSource* source) { return reinterpret_cast<Source*>(source)->group->count_ > 0; }
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
        reinterpret_cast<Source*>(source)->group->flush();
        return G_SOURCE_CONTINUE;
    }
};

GtkScriptGroup::GtkScriptGroup(WebKitWebView* view) : view_(view) {
    static GSourceFuncs funcs{Source::prepare, Source::check, Source::dispatch, nullptr, nullptr, nullptr};
    source_ = g_source_new(&funcs, sizeof(Source));
    reinterpret_cast<Source*>(source_)->group = this;
    g_source_set_priority(source_, G_PRIORITY_HIGH);
    g_source_set_name(source_, "page script group");
    g_source_attach(source_, nullptr);
}

GtkScriptGroup::~GtkScriptGroup() {
    // Scripts still waiting are dropped with the page they were for.
    g_source_destroy(source_);
    g_source_unref(source_);
}

void GtkScriptGroup::add(const std::string& script) {
    if (script.size() >= kJoinedScriptLimit) {
        flush();
        send(script);
        return;
    }
    if (joined_.size() + script.size() + kOpen.size() + kClose.size() > kGroupLimit) flush();
    joined_ += kOpen;
    joined_ += script;
    joined_ += kClose;
    ++count_;
}

void GtkScriptGroup::flush() {
    if (count_ == 0) return;
    if (count_ == 1) {
        // Alone it needs no block of its own: sent as it came.
        joined_.resize(joined_.size() - kClose.size());
        joined_.erase(0, kOpen.size());
    }
    send(joined_);
    joined_.clear();
    count_ = 0;
}

void GtkScriptGroup::send(const std::string& script) const {
    // Nobody takes the value: WebKit then makes no value object of it on this side.
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

}  // namespace platform
