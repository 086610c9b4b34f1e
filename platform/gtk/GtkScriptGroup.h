// Scripts for a page gathered while one turn of the main loop runs and sent to the page together,
// as one evaluation (one message to the web content process), when the turn ends.
#pragma once
#include <glib.h>
#include <webkit/webkit.h>

#include <cstddef>
#include <string>

namespace platform {

class GtkScriptGroup {
public:
    // `view` must outlive the group (the owning GtkWebView holds both).
    explicit GtkScriptGroup(WebKitWebView* view);
    ~GtkScriptGroup();
    GtkScriptGroup(const GtkScriptGroup&) = delete;
    GtkScriptGroup& operator=(const GtkScriptGroup&) = delete;

    // Adds a complete script whose value nobody takes. Each runs whole, in the order added, in a
    // block of its own, so one that throws does not stop the next; a script that declares
    // top-level `let`, `const` or `class` names therefore must not be grouped.
    void add(const std::string& script);
    // Sends what was gathered now; whoever sends the page anything else calls this first, so the
    // page sees everything in the order it was sent.
    void flush();

private:
    struct Source;
    void send(const std::string& script) const;

    WebKitWebView* view_;
    std::string joined_;
    std::size_t count_ = 0;
    GSource* source_ = nullptr;  // attached while the group lives; dispatches flush() at a turn's end
};

}  // namespace platform
