// Compositions: small timed animations assembled by scripts. A sequence
// holds an ordered list of elements, each showing one picture moved, scaled,
// turned and faded by its own key-frame effector; elements may follow another
// element (a parent-element link beside the entity tree), and a sequence is
// itself an element, so sequences nest.
//
// Ownership: an element has exactly one owner at a time. A new element or
// sequence made by a factory belongs to the entity manager, which keeps it
// idle (neither updated nor drawn) until it is used. AddElement takes it from
// its previous owner (the manager, whether it was already admitted or is
// still pending, or another sequence); the sequence then updates, draws and
// deletes it. RemoveElement hands it back to the manager. A sequence that is
// not inside another runs on its own once it was first attached to a parent
// entity: the manager then updates and draws it.
#pragma once

#include "engine/GX.h"
#include "engine/gxTransform2D.h"
#include "framework/Entity.h"
#include "framework/EntityRef.h"
#include "framework/InvocationArg.h"
#include "framework/RefCounter.h"
#include "framework/RenderClipper.h"
#include "src/Extended/Animation.h"
#include "src/Extended/AnimationEffectorEx.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CCompositionSequence;

class CCompositionElement : public KelmFramework::CEntity, public ILifeTimeTarget {
public:
    // The element shares the picture with Lua handles to it; null: no picture.
    explicit CCompositionElement(std::shared_ptr<CAnimation> picture = nullptr);
    ~CCompositionElement() override;

    void Update(float dt) override;
    void Render() override;

    virtual void SetTransformDirty(bool dirty);
    // The element's own visibility inside its composition (the entity's
    // visible flag is left alone).
    virtual void SetVisible(bool visible);
    virtual void Rewind(bool toEnd);
    virtual void SetBlendColor(uint32_t color);

    void SetLifeTimeVisible(bool visible) override { SetVisible(visible); }

    const std::shared_ptr<CAnimation>& GetPicture() const { return m_picture; }
    CAnimationEffectorEx* GetEffector() const { return m_effector; }
    CCompositionElement* GetParentElement() const { return m_parentElement.Get(); }
    // Stored only when it differs. A link that would close a loop, or make a
    // chain deeper than kMaxParentDepth, is refused with a warning.
    bool SetParentElement(CCompositionElement* parent);
    static const int kMaxParentDepth = 64;
    // The picture's hot spot and the element's own.
    void SetHotSpot(float x, float y);

    bool IsCompositionVisible() const { return m_compVisible; }
    float GetOpacityFactor() const { return m_opacityFactor; }
    void SetOpacityFactor(float factor) { m_opacityFactor = factor; }
    bool HasBlendColor() const { return (m_flags & kBlendSet) != 0; }
    uint32_t GetBlendColor() const { return m_blendColor; }
    // The sequence whose list holds this element (null: the manager's, or none).
    CCompositionSequence* GetOwnerSequence() const { return m_owner; }
    int GetFrameStamp() const { return m_frameStamp; }
    const gxPrimQuad& GetQuad() const { return m_quad; }

    // Gives the element to the engine's entity manager, idle unless it is a
    // sequence that runs on its own.
    void HandToManager();

protected:
    friend class CCompositionSequence;
    // True for a sequence that was attached to a parent entity and is in no
    // sequence: the manager runs it.
    virtual bool RunsOnItsOwn() const { return false; }
    void UpdateTransform();
    // The frame of the current render context; kUntracked without one (every
    // transform is then recomputed on every use).
    static int CurrentFrame();
    static const int kUntracked = -2;

    enum { kBlendSet = 1, kDirty = 2 };
    unsigned m_flags = kDirty;
    std::shared_ptr<CAnimation> m_picture;
    CAnimationEffectorEx* m_effector = nullptr; // owned
    KelmFramework::TEntityRef<CCompositionElement> m_parentElement;
    float m_cacheX = 0, m_cacheY = 0, m_cacheScaleX = 0, m_cacheScaleY = 0, m_cacheAngle = 0;
    float m_hotX = 0, m_hotY = 0;
    int m_frameStamp = -1;
    gxTransform2D m_combined, m_local;
    float m_opacityFactor = 1.0f;
    gxPrimQuad m_quad{};
    bool m_compVisible = true;
    uint32_t m_blendColor = 0;
    CCompositionSequence* m_owner = nullptr;
};

// The end action: a global Lua function called with the sequence.
class CScriptInvocationArg : public KelmFramework::CInvocationArg<CCompositionSequence*> {
public:
    explicit CScriptInvocationArg(std::string function) : m_function(std::move(function)) {}
    void Invoke(CCompositionSequence* sequence) override;
    const std::string& GetFunctionName() const { return m_function; }

private:
    std::string m_function;
};

class CCompositionSequence : public CCompositionElement, public KelmFramework::CRenderClipper {
public:
    CCompositionSequence();
    // Deletes every element of its list.
    ~CCompositionSequence() override;

    void Update(float dt) override;
    void Render() override;
    void OnAttached() override;
    void SetTransformDirty(bool dirty) override;
    void SetVisible(bool visible) override;
    void Rewind(bool toEnd) override;

    // Script operations.
    void Play();
    void PlayAt(float delay);
    // Takes the element from its previous owner; refused (with a warning)
    // for null, the sequence itself and a sequence that contains this one.
    void AddElement(CCompositionElement* element);
    // Takes the element out of the list and hands it back to the entity
    // manager; links of other elements to it are dropped.
    void RemoveElement(CCompositionElement* element);
    void RegisterParentInfo(const std::string& child, const std::string& parent);
    float GetDuration() const { return m_duration; }
    void SetDuration(float seconds);
    float GetSpeed() const { return m_speed; }
    void SetSpeed(float factor);
    bool IsCyclic() const { return (m_seqFlags & kCyclic) != 0; }
    void SetCyclic(bool cyclic) { SetFlag(kCyclic, cyclic); }
    bool DestroysOnEnd() const { return (m_seqFlags & kDestroyOnEnd) != 0; }
    void SetDestroysOnEnd(bool destroy) { SetFlag(kDestroyOnEnd, destroy); }
    void PauseSequence() { m_seqFlags |= kPausedByPause; }
    // Continues a paused sequence; restarts any other.
    void ResumeSequence();
    bool IsPausedBySequence() const { return (m_seqFlags & kPausedByPause) != 0; }
    void SetConsiderParentOpacity(bool consider) { SetFlag(kConsiderParentOpacity, consider); }
    float GetCurrentTime() const { return m_time; }
    // An empty name removes the end action.
    void SetEndAction(const std::string& function);
    CCompositionElement* GetElementByName(const std::string& name) const;

    const std::vector<CCompositionElement*>& GetElements() const { return m_elements; }
    bool WasAttached() const { return (m_seqFlags & kAttached) != 0; }

    void RewindChildren(bool toEnd);
    void StretchChildEffectors();
    void ResolveParentInfo();

protected:
    bool RunsOnItsOwn() const override { return WasAttached() && !m_owner; }

private:
    enum {
        kSpeedSet = 1,
        kDurationSet = 2,
        kCyclic = 4,
        kDelayPending = 8,
        kDestroyOnEnd = 16,
        kPausedByPause = 32,
        kAttached = 64,
        kConsiderParentOpacity = 128,
    };
    void SetFlag(unsigned bit, bool on) { m_seqFlags = on ? (m_seqFlags | bit) : (m_seqFlags & ~bit); }
    // Takes the element out of the list without handing it anywhere.
    bool Unlist(CCompositionElement* element);
    // Deletes the elements marked destroyed.
    void DeleteDestroyedElements();
    void InvokeEndAction();
    bool Contains(const CCompositionElement* element) const;

    unsigned m_seqFlags = kDestroyOnEnd | kConsiderParentOpacity;
    std::vector<CCompositionElement*> m_elements; // owned
    std::map<std::string, std::string> m_parentInfo;
    float m_duration = 1.0f;
    float m_time = 0.0f;
    float m_speed = 1.0f;
    float m_delay = 0.0f;
    KelmFramework::CPointer<CScriptInvocationArg> m_endAction;
};

// The script factories: each new element or sequence belongs to the entity
// manager until a sequence takes it.
CCompositionElement* CreateCompositionElement(const std::string& textureName);
CCompositionSequence* CreateCompositionSequence();
