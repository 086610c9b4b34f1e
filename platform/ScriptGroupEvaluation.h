// A web view that can take several complete scripts as one evaluation: one message to the page
// instead of one per script.
#pragma once
#include <string>
#include <vector>

namespace platform {

class ScriptGroupEvaluation {
public:
    virtual ~ScriptGroupEvaluation() = default;
    // Evaluates the scripts in order, each as if alone (one that throws does not stop the next),
    // without taking their values. Each must be a complete script on its own.
    virtual void evaluateScripts(const std::vector<std::string>& scripts) = 0;
};

}  // namespace platform
