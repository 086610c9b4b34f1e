// A web view that can take several complete scripts as one evaluation: one message to the page
// instead of one per script. Each script runs whole, in order, in a block of its own (one that
// throws does not stop the next), so only scripts without top-level `let`, `const` or `class`
// declarations may be given: the bridge's callback scripts are calls.
#pragma once
#include <string>

namespace platform {

class ScriptGroupEvaluation {
public:
    virtual ~ScriptGroupEvaluation() = default;
    // Evaluates the script, without taking its value, together with the others given in the same
    // turn of the main loop: they leave as one message when the turn ends, at flushScripts(), or
    // earlier when anything else is sent to the page, so everything reaches the page in the order
    // it was sent. Each must be a complete script on its own.
    virtual void evaluateInTurn(const std::string& script) = 0;
    // Sends what was given so far now, without waiting for the turn to end.
    virtual void flushScripts() = 0;
};

}  // namespace platform
