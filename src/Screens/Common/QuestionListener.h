// What a screen that asks the player something (the pause overlay) reports
// back to: the answer's text and a number. A level is one.
#pragma once

#include "framework/Entity.h"
#include "framework/EntityRef.h"

#include <memory>
#include <string>

class CQuestionListener {
public:
    CQuestionListener() = default;
    // A copy is another listener with its own life.
    CQuestionListener(const CQuestionListener&) {}
    CQuestionListener& operator=(const CQuestionListener&) { return *this; }
    virtual ~CQuestionListener() = default;

    virtual void OnQuestion(const std::string& /*question*/, int /*value*/) {}
    virtual void OnAnswer(const std::string& /*answer*/, int /*value*/) {}

    // Expires when the listener is deleted.
    std::weak_ptr<void> GetLifeToken() const { return m_life; }

private:
    std::shared_ptr<char> m_life = std::make_shared<char>('\0');
};

// What an asking screen keeps of its listener: the listener while it lives,
// and, for a listener that is an entity, only until that entity is
// destroyed, so no answer reaches a screen that is going away.
class QuestionListenerRef {
public:
    QuestionListenerRef() = default;
    explicit QuestionListenerRef(CQuestionListener* listener)
        : m_listener(listener),
          m_life(listener ? listener->GetLifeToken() : std::weak_ptr<void>()),
          m_entity(dynamic_cast<KelmFramework::CEntity*>(listener))
    {
    }

    CQuestionListener* Get() const
    {
        if (!m_listener || m_life.expired()) return nullptr;
        if (m_entity.GetId()) {
            KelmFramework::CEntity* entity = m_entity.Get();
            if (!entity || entity->IsDestroyed()) return nullptr;
        }
        return m_listener;
    }

private:
    CQuestionListener* m_listener = nullptr;
    std::weak_ptr<void> m_life;
    KelmFramework::EntityRef m_entity;
};
