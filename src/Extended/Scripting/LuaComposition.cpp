// The Lua classes "CRenderClipper", "CompositionElement" and
// "CompositionSequence" with their factories.
#include "src/Extended/Composition.h"
#include "src/Extended/Scripting/LuaRegistration.h"
#include "src/Extended/Scripting/ScriptManager.h"

#include <luabind/std_shared_ptr_converter.hpp>

#include <cmath>

using KelmFramework::CEntity;
using KelmFramework::CRenderClipper;

namespace {

// Lua numbers are doubles: colours outside 32 bits keep their low 32 bits
// instead of overflowing the conversion.
uint32_t ColorFromNumber(double value)
{
    // NaN and infinities give 0; fmod of an infinity is NaN, and converting that to an integer
    // would be undefined.
    if (!std::isfinite(value)) return 0;
    // Drops the fraction, then keeps the remainder modulo 2^32 with the sign of the input.
    // Example: 4294967297.5 truncates to 4294967297, which leaves 1.
    double wrapped = std::fmod(std::trunc(value), 4294967296.0);
    // A negative remainder is moved into range. Example: -1 becomes 4294967295, all 32 bits set.
    if (wrapped < 0) wrapped += 4294967296.0;
    // wrapped is now a whole number in [0, 2^32), so the conversion is defined.
    return uint32_t(wrapped);
}

// Returns the element's picture as a shared_ptr, pushed through the shared_ptr converter included
// above.
std::shared_ptr<CAnimation> GetTexture(const CCompositionElement& e)
{
    return e.GetPicture();
}
// The parent arrives through its checked reference, so a destroyed parent raises the
// destroyed-entity error before this runs.
void SetParentElement(CCompositionElement& e, CCompositionElement* parent)
{
    e.SetParentElement(parent);
}
void SetElementVisible(CCompositionElement& e, bool visible)
{
    e.SetVisible(visible);
}
// Scripts pass colours as numbers (doubles). Routing them through ColorFromNumber turns any value,
// including negatives or values past 32 bits, into a defined colour.
void SetBlendColor(CCompositionElement& e, double color)
{
    e.SetBlendColor(ColorFromNumber(color));
}
// toEnd chooses which end of the sequence Rewind goes to.
void RewindSequence(CCompositionSequence& s, bool toEnd)
{
    s.Rewind(toEnd);
}

} // namespace

// No constructor is bound. A "CompositionSequence" gets its clipping methods through this class,
// because it names CRenderClipper among its bases instead of carrying LuaClipperMethods.
bool RegisterLuaCRenderClipper()
{
    using namespace luabind;
    module(GetScriptManager().GetLuaState())[class_<CRenderClipper>("CRenderClipper")
                                                 .def("SetClippingRect", &CRenderClipper::SetClippingRect)
                                                 .def("ResetClippingRect", &CRenderClipper::ResetClippingRect)
                                                 .def("AssignClippingRect", &CRenderClipper::AssignClippingRect)];
    return true;
}

// No constructor is bound, so scripts make elements only through "CreateCompositionElement". The
// LuaEntityRef holder means each use of an element checks that it still exists.
bool RegisterLuaCompositionElement()
{
    using namespace luabind;
    module(GetScriptManager().GetLuaState())[def("CreateCompositionElement", &CreateCompositionElement),
                                             class_<CCompositionElement, CEntity, LuaEntityRef<CCompositionElement>>(
                                                 "CompositionElement")
                                                 .def("GetTexture", &GetTexture)
                                                 .def("GetEffector", &CCompositionElement::GetEffector)
                                                 .def("GetParentElement", &CCompositionElement::GetParentElement)
                                                 .def("SetParentElement", &SetParentElement)
                                                 .def("SetHotSpot", &CCompositionElement::SetHotSpot)
                                                 .def("SetVisible", &SetElementVisible)
                                                 .def("SetBlendColor", &SetBlendColor)];
    // Lets an unbound subclass of CCompositionElement reach scripts as "CompositionElement".
    AddLuaEntityFallbackFor<CCompositionElement>();
    return true;
}

// The sequence names two bases, so it has the element's methods and CRenderClipper's clipping
// methods. Script names "Pause" and "Resume" map to PauseSequence and ResumeSequence. "Rewind"
// goes through RewindSequence.
bool RegisterLuaCompositionSequence()
{
    using namespace luabind;
    module(GetScriptManager()
               .GetLuaState())[def("CreateCompositionSequence", &CreateCompositionSequence),
                               class_<CCompositionSequence, bases<CCompositionElement, CRenderClipper>,
                                      LuaEntityRef<CCompositionSequence>>("CompositionSequence")
                                   .def("Play", &CCompositionSequence::Play)
                                   .def("PlayAt", &CCompositionSequence::PlayAt)
                                   .def("AddElement", &CCompositionSequence::AddElement)
                                   .def("RemoveElement", &CCompositionSequence::RemoveElement)
                                   .def("RegisterParentInfo", &CCompositionSequence::RegisterParentInfo)
                                   .def("GetDuration", &CCompositionSequence::GetDuration)
                                   .def("SetDuration", &CCompositionSequence::SetDuration)
                                   .def("GetSpeed", &CCompositionSequence::GetSpeed)
                                   .def("SetSpeed", &CCompositionSequence::SetSpeed)
                                   .def("IsCyclic", &CCompositionSequence::IsCyclic)
                                   .def("SetCyclic", &CCompositionSequence::SetCyclic)
                                   .def("Rewind", &RewindSequence)
                                   .def("DestroysOnEnd", &CCompositionSequence::DestroysOnEnd)
                                   .def("SetDestroysOnEnd", &CCompositionSequence::SetDestroysOnEnd)
                                   .def("Pause", &CCompositionSequence::PauseSequence)
                                   .def("Resume", &CCompositionSequence::ResumeSequence)
                                   .def("SetConsiderParentOpacity", &CCompositionSequence::SetConsiderParentOpacity)
                                   .def("GetCurrentTime", &CCompositionSequence::GetCurrentTime)
                                   .def("SetEndAction", &CCompositionSequence::SetEndAction)
                                   .def("GetElementByName", &CCompositionSequence::GetElementByName)];
    // A sequence also casts to CCompositionElement. This pusher must be newer than the element's
    // for an unbound sequence subclass to come out as "CompositionSequence".
    AddLuaEntityFallbackFor<CCompositionSequence>();
    return true;
}
