// An alert dialog: title, message, buttons and optional text fields, presented by a view controller.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ViewController.h"

namespace platform {

class AlertController : public ViewController {
public:
    struct Action {
        std::string title;
        enum class Style { Default, Cancel, Destructive } style = Style::Default;
        std::function<void()> handler;
    };
    struct TextField {
        std::string text;
    };

    AlertController(std::string title, std::string message) : title_(std::move(title)), message_(std::move(message)) {}

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    void addAction(Action action) { actions_.push_back(std::move(action)); }
    const std::vector<Action>& actions() const { return actions_; }
    void addTextField(std::string defaultText) { textFields_.push_back({std::move(defaultText)}); }
    std::vector<TextField>& textFields() { return textFields_; }

    // Presses the button with that title: its handler runs (it usually dismisses the alert).
    // False when no button has that title.
    bool tapButton(const std::string& title);

private:
    std::string title_;
    std::string message_;
    std::vector<Action> actions_;
    std::vector<TextField> textFields_;
};

}  // namespace platform
