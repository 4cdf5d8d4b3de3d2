// The Lua classes "spr", "Animation" and "CAnimation", and the factory
// "CreateAnimationByTextureName".
#include "src/Extended/Animation.h"
#include "src/Extended/Scripting/LuaRegistration.h"
#include "src/Extended/Scripting/ScriptManager.h"

static void SetFlip(gxSprite& sprite, bool x, bool y, bool hotSpot)
{
    sprite.SetFlip(x, y, hotSpot);
}
static void Play(gxAnimation& a)
{
    a.Play();
}
static void Stop(gxAnimation& a)
{
    a.Stop();
}
static void Resume(gxAnimation& a)
{
    a.Resume();
}
static bool IsPlaying(const gxAnimation& a)
{
    return a.IsPlaying();
}
static int GetFrame(const gxAnimation& a)
{
    return a.GetFrame();
}
static void SetFrame(gxAnimation& a, int frame)
{
    a.SetFrame(frame);
}
static int GetFrames(const gxAnimation& a)
{
    return a.GetFrames();
}
static void SetFrames(gxAnimation& a, int frames)
{
    a.SetFrames(frames);
}
static void Rewind(gxAnimation& a, bool toEnd)
{
    a.Rewind(toEnd);
}
static void SetMode(gxAnimation& a, int mode)
{
    a.SetMode(mode);
}
static int GetMode(const gxAnimation& a)
{
    return a.GetMode();
}
static void SetHotSpot(gxAnimation& a, float x, float y)
{
    a.SetHotSpot(x, y);
}
static void SetBlendMode(gxAnimation& a, int blend)
{
    a.SetBlendMode(blend);
}
static float GetWidth(const gxAnimation& a)
{
    return a.GetWidth();
}
static float GetHeight(const gxAnimation& a)
{
    return a.GetHeight();
}
static float GetSpeed(const gxAnimation& a)
{
    return a.GetSpeed();
}
static void SetSpeed(gxAnimation& a, float fps)
{
    a.SetSpeed(fps);
}
static float AnimHotX(const gxAnimation& a)
{
    return GetHotX(a);
}
static float AnimHotY(const gxAnimation& a)
{
    return GetHotY(a);
}
static uint32_t GetColor(const gxAnimation& a, int corner)
{
    return a.GetColor(corner);
}
static void SetTextureRect(gxAnimation& a, float x, float y, float w, float h)
{
    a.SetTextureRect(x, y, w, h);
}

bool RegisterLuaAnimation()
{
    using namespace luabind;
    module(GetScriptManager().GetLuaState())[class_<gxSprite>("spr").def("SetFlip", &SetFlip),
                                             class_<gxAnimation, gxSprite>("Animation")
                                                 .def("Play", &Play)
                                                 .def("Stop", &Stop)
                                                 .def("Resume", &Resume)
                                                 .def("IsPlaying", &IsPlaying)
                                                 .def("GetFrame", &GetFrame)
                                                 .def("SetFrame", &SetFrame)
                                                 .def("GetFrames", &GetFrames)
                                                 .def("SetFrames", &SetFrames)
                                                 .def("Rewind", &Rewind)
                                                 .def("SetMode", &SetMode)
                                                 .def("GetMode", &GetMode)
                                                 .def("SetHotSpot", &SetHotSpot)
                                                 .def("SetBlendMode", &SetBlendMode)
                                                 .def("GetWidth", &GetWidth)
                                                 .def("GetHeight", &GetHeight)
                                                 .def("GetSpeed", &GetSpeed)
                                                 .def("SetSpeed", &SetSpeed)
                                                 .def("GetHotX", &AnimHotX)
                                                 .def("GetHotY", &AnimHotY)
                                                 .def("SetColor", &SetAnimationColor)
                                                 .def("GetColorStr", &GetAnimationColorString)
                                                 .def("GetColor", &GetColor)
                                                 .def("ChangeTextureRect", &ChangeTextureRect)
                                                 .def("SetTextureRect", &SetTextureRect),
                                             class_<CAnimation, gxAnimation>("CAnimation"),
                                             def("CreateAnimationByTextureName", &CreateAnimationByTextureName)];
    return true;
}
