// The Lua class "CTextEntity" and its factory "CreateTextEntity".
#include "src/Extended/Animation.h"
#include "src/Extended/Scripting/LuaRegistration.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/Extended/TextEntity.h"

#include <stdexcept>
#include <string>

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

// A text entity keeps its own copy of the text, outside the script state's
// memory cap, and lays it out each frame: far more than any screen shows is
// refused.
constexpr size_t kMaxEntityText = size_t(256) << 10;

static void CheckEntityText(const std::string& text)
{
    if (text.size() > kMaxEntityText)
        throw std::length_error("a text entity's text may hold at most " + std::to_string(kMaxEntityText) +
                                " bytes, not " + std::to_string(text.size()));
}

static void TextSetText(CTextEntity& entity, const std::string& text)
{
    CheckEntityText(text);
    entity.SetText(text);
}

static CTextEntity* CreateBoundedTextEntity(const std::string& fontName, const std::string& text)
{
    CheckEntityText(text);
    return CreateTextEntity(fontName, text);
}

bool RegisterLuaTextEntity()
{
    using namespace luabind;
    module(GetScriptManager().GetLuaState())[def("CreateTextEntity", &CreateBoundedTextEntity),
                                             class_<CTextEntity, CEntity, LuaEntityRef<CTextEntity>>("CTextEntity")
                                                 .def(constructor<const std::string&, CButtonListener*>())
                                                 .def("SetFont", &CTextEntity::SetFont)
                                                 .def("SetText", &TextSetText)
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
