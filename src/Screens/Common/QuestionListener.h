// What a screen that asks the player something (the pause overlay) reports
// back to: the answer's text and a number. A level is one.
#pragma once

#include "src/Extended/ButtonListener.h"

#include <memory>
#include <string>

class CQuestionListener {
public:
    CQuestionListener() = default;
    // A copy is another listener with its own life.
    CQuestionListener(const CQuestionListener&) {}
    // Keeps its own life: the listener assigned to is still the same one.
    // NOLINTNEXTLINE(bugprone-unhandled-self-assignment)
    CQuestionListener& operator=(const CQuestionListener&) { return *this; }
    virtual ~CQuestionListener() = default;

    virtual void OnQuestion(const std::string& /*question*/, int /*value*/) {}
    virtual void OnAnswer(const std::string& /*answer*/, int /*value*/) {}

    // Expires when the listener is deleted.
    std::weak_ptr<void> GetLifeToken() const { return m_life; }

private:
    std::shared_ptr<char> m_life = std::make_shared<char>('\0');
};

// What an asking screen keeps of its listener.
using QuestionListenerRef = KelmFramework::ListenerRef<CQuestionListener>;
