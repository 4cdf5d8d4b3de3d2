// What the phone needs of the level that owns it and of the level's play
// field, and nothing more: the level implements IPhoneLevel (and hands out its
// play field as an IPhoneField), tests implement both with fakes. The phone
// offers the level ILevelPhone (LevelParts.h).
//
// The phone reads its buttons from "data/Screens/Phone.xml" (any root name):
//
//   <Phone>
//     <button_screen message="Screen" sprite_up="PhoneScreenUp" sprite_over="..." sprite_down="..."
//                    x="36" y="27" z="5">
//       <rect x="0" y="0" w="170" h="260"/>                    optional hit rectangle
//       <caption text_alias="KEY" font="Main" x="0" y="0" z="1"/>   optional caption
//     </button_screen>
//     <button_left .../>  <button_right .../>                   gallery: previous / next tool
//     <button_hint message="SOS" .../>                          the hint button
//     <button_inventory .../>  <button_item_list .../>          the two page buttons (a pressed pair)
//   </Phone>
//
// Every element is a button in the format ButtonExEntity reads; its
// "message" is the name the phone hears when it is pressed. The phone acts on
// the names "Screen" (hand the shown tool to the play field), "Left" and
// "Right" (step the gallery), "Camera" (switch pages), "Pause" (the level's
// pause) and "SOS" (ask the play field for a hint), whichever button carries
// them; the inventory and item-list buttons are known by their element. Other
// element names are ignored; a repeated element replaces the earlier button.
// A missing or damaged file, or a missing element, is logged and the phone
// works without those buttons.
#pragma once

#include <string>
#include <vector>

class CGameObject;
class Task;

// The play field as the phone sees it.
class IPhoneField {
public:
    virtual ~IPhoneField() = default;
    // The tool the player holds, or null.
    virtual CGameObject* GetTool() const = 0;
    // Hands a tool to the player; null drops the held one.
    virtual void SetTool(CGameObject* tool) = 0;
    // The highest Z of the field's objects: the phone goes above it to take a photo.
    virtual float GetMaxObjectsZ() const = 0;
    // Shows a hint; true when the hint button should recharge.
    virtual bool Hint() = 0;
};

// The level as the phone sees it.
class IPhoneLevel {
public:
    virtual ~IPhoneLevel() = default;
    // The level's tasks in the order they were added (valid until the task
    // list changes).
    virtual std::vector<const Task*> GetPhoneTasks() = 0;
    // The task an object name belongs to, or null (the level logs it).
    virtual const Task* GetPhoneTaskOfObject(const std::string& objectName) = 0;
    // Only photo tasks are left (the phone then opens its gallery page).
    virtual bool PhoneHasPhotoTasksOnly() = 0;
    // A phone button the level answers itself ("Pause").
    virtual void PhoneLevelButtonPress(const std::string& name) = 0;
    // The play field, or null while there is none (the phone is made first).
    virtual IPhoneField* GetPhoneField() = 0;
};
