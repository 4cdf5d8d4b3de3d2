// The Lua classes "AnimEntity" and "Sprite" with their factories. A Lua-made
// one belongs to the entity manager like every other entity.
#include "src/Extended/Scripting/LuaRegistration.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/Extended/SpriteExEntity.h"

using KelmFramework::CEntity;

// Bound below as the Sprite method "AttachTo": luabind passes the Lua-side sprite as the first
// argument, and the attaching is left to the shared LuaAttachTo.
static void SpriteAttachTo(CSpriteExEntity& sprite, CEntity* parent)
{
    LuaAttachTo(sprite, parent);
}

// Bound as the Sprite method "SetSprite"; the texture name from Lua arrives as a std::string and
// goes unchanged to the entity's own SetSprite.
static void SpriteSetSprite(CSpriteExEntity& sprite, const std::string& textureName)
{
    sprite.SetSprite(textureName);
}

bool RegisterLuaAnimEntity()
{
    using namespace luabind;
    // Registers into the manager's single state; this runs from GetScriptManager's first call
    // through RegisterLuaApi. Listing CEntity as the base lets AnimEntity objects in Lua use the
    // CEntity methods bound elsewhere, and the factory is a global function beside the class.
    module(GetScriptManager().GetLuaState())[def("CreateAnimationEntity", &CreateAnimationEntity),
                                             class_<AnimExEntity, CEntity, LuaEntityRef<AnimExEntity>,
                                                    LuaExtensible<AnimExEntity>>("AnimEntity")
                                                 .def(constructor<>())
                                                 .def("SetAnimRef", &AnimExEntity::SetAnimRef)
                                                 .def("SetHotSpot", &AnimExEntity::SetHotSpot)
                                                 .def("GetSpotX", &AnimExEntity::GetSpotX)
                                                 .def("GetSpotY", &AnimExEntity::GetSpotY)
                                                 .def("Play", &AnimExEntity::Play)
                                                 .def("SetFrame", &AnimExEntity::SetFrame)
                                                 .def("SetFlip", &AnimExEntity::SetFlip)];
    // Runs after the module block, so AnimExEntity is already a registered class in the state when
    // its fallback is added.
    AddLuaEntityFallbackFor<AnimExEntity>();
    return true;
}

bool RegisterLuaSprite()
{
    using namespace luabind;
    // Same pattern as AnimEntity, under the Lua name "Sprite": "AttachTo" and "SetSprite" go
    // through the wrappers above, while the other methods bind the entity's members directly.
    module(GetScriptManager().GetLuaState())[def("CreateSprite", &CreateSprite),
                                             class_<CSpriteExEntity, CEntity, LuaEntityRef<CSpriteExEntity>,
                                                    LuaExtensible<CSpriteExEntity>>("Sprite")
                                                 .def(constructor<>())
                                                 .def("AttachTo", &SpriteAttachTo)
                                                 .def("SetSprite", &SpriteSetSprite)
                                                 .def("SetHotSpot", &CSpriteExEntity::SetHotSpot)
                                                 .def("GetTextureRect", &CSpriteExEntity::GetTextureRect)
                                                 .def("SetTextureRect", &CSpriteExEntity::SetTextureRect)];
    // Again only after the class is registered.
    AddLuaEntityFallbackFor<CSpriteExEntity>();
    return true;
}
