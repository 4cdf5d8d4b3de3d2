// The Lua class "CTextEntity" and its factory "CreateTextEntity".
#include "src/Extended/Animation.h"
#include "src/Extended/Scripting/LuaRegistration.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/Extended/TextEntity.h"

using KelmFramework::CEntity;

static float TextWidthOf(CTextEntity& text, const std::string& s)
{
    return text.GetWidth(s);
}

static float TextWidth(CTextEntity& text)
{
    return text.GetWidth();
}

// A colour as a number or as text ("0x" and hexadecimal digits, or decimal).
static void TextSetColor(CTextEntity& text, const luabind::object& color)
{
    int type = luabind::type(color);
    if (type == LUA_TSTRING) text.SetColor(ParseColorString(luabind::object_cast<std::string>(color)));
    else if (type == LUA_TNUMBER) {
        double d = luabind::object_cast<double>(color);
        // Negative numbers are the signed form of the same 32 bits.
        if (d >= 0 && d <= 4294967295.0) text.SetColor(static_cast<uint32_t>(d));
        else if (d < 0 && d >= -2147483648.0) text.SetColor(static_cast<uint32_t>(static_cast<int32_t>(d)));
    }
}

bool RegisterLuaTextEntity()
{
    using namespace luabind;
    module(GetScriptManager().GetLuaState())[def("CreateTextEntity", &CreateTextEntity),
                                             class_<CTextEntity, CEntity, LuaEntityRef<CTextEntity>>("CTextEntity")
                                                 .def(constructor<const std::string&, CButtonListener*>())
                                                 .def("SetFont", &CTextEntity::SetFont)
                                                 .def("SetText", &CTextEntity::SetText)
                                                 .def("GetText", &CTextEntity::GetText)
                                                 .def("EnableClipping", &CTextEntity::EnableClipping)
                                                 .def("SetTextAlignment", &CTextEntity::SetTextAlignment)
                                                 .def("GetWidth", &TextWidthOf)
                                                 .def("GetWidth", &TextWidth)
                                                 .def("SetTracking", &CTextEntity::SetTracking)
                                                 .def("SetSpacing", &CTextEntity::SetSpacing)
                                                 .def("SetBorderSize", &CTextEntity::SetBorderSize)
                                                 .def("SetColor", &TextSetColor)
                                                 .def("ExplodeText", &CTextEntity::ExplodeText)];
    AddLuaEntityFallbackFor<CTextEntity>();
    return true;
}
