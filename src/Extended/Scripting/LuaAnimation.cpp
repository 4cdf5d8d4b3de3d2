// The Lua classes "spr", "Animation" and "CAnimation", and the factory
// "CreateAnimationByTextureName".
#include "src/Extended/Animation.h"
#include "src/Extended/Scripting/LuaRegistration.h"
#include "src/Extended/Scripting/ScriptManager.h"

// Returns true unconditionally, so the caller learns nothing of success from the result. It
// registers three classes in the script manager's state: "spr", "Animation" deriving from it, and
// "CAnimation" deriving from "Animation".
bool RegisterLuaAnimation()
{
    using namespace luabind;
    // None of the three classes binds a constructor, so scripts cannot make one by calling the
    // class; "CreateAnimationByTextureName" is the maker bound here. "CAnimation" adds no methods
    // and uses every one below through its base. The gxSprite members listed under "Animation"
    // (SetHotSpot, SetBlendMode, GetWidth, GetHeight, GetColor) are reachable only from
    // "Animation" and "CAnimation", not from a plain "spr", which has only SetFlip. GetHotX,
    // GetHotY, SetAnimationColor, GetAnimationColorString and ChangeTextureRect are free
    // functions; luabind passes the object to them as their first argument.
    module(GetScriptManager().GetLuaState())[class_<gxSprite>("spr").def("SetFlip", &gxSprite::SetFlip),
                                             class_<gxAnimation, gxSprite>("Animation")
                                                 .def("Play", &gxAnimation::Play)
                                                 .def("Stop", &gxAnimation::Stop)
                                                 .def("Resume", &gxAnimation::Resume)
                                                 .def("IsPlaying", &gxAnimation::IsPlaying)
                                                 .def("GetFrame", &gxAnimation::GetFrame)
                                                 .def("SetFrame", &gxAnimation::SetFrame)
                                                 .def("GetFrames", &gxAnimation::GetFrames)
                                                 .def("SetFrames", &gxAnimation::SetFrames)
                                                 .def("Rewind", &gxAnimation::Rewind)
                                                 .def("SetMode", &gxAnimation::SetMode)
                                                 .def("GetMode", &gxAnimation::GetMode)
                                                 .def("SetHotSpot", &gxSprite::SetHotSpot)
                                                 .def("SetBlendMode", &gxSprite::SetBlendMode)
                                                 .def("GetWidth", &gxSprite::GetWidth)
                                                 .def("GetHeight", &gxSprite::GetHeight)
                                                 .def("GetSpeed", &gxAnimation::GetSpeed)
                                                 .def("SetSpeed", &gxAnimation::SetSpeed)
                                                 .def("GetHotX", &GetHotX)
                                                 .def("GetHotY", &GetHotY)
                                                 .def("SetColor", &SetAnimationColor)
                                                 .def("GetColorStr", &GetAnimationColorString)
                                                 .def("GetColor", &gxSprite::GetColor)
                                                 .def("ChangeTextureRect", &ChangeTextureRect)
                                                 .def("SetTextureRect", &gxAnimation::SetTextureRect),
                                             class_<CAnimation, gxAnimation>("CAnimation"),
                                             def("CreateAnimationByTextureName", &CreateAnimationByTextureName)];
    // Nothing here can report a failure: the function has no path that returns anything else.
    return true;
}
