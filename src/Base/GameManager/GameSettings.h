// What the game manager asks of the running game when a profile becomes
// current or a new one copies the game's settings. The game application
// implements it; without one, profiles only keep their preferences.
#pragma once

class IGameSettings {
public:
    virtual ~IGameSettings() = default;
    virtual float GetMusicVolume() = 0;
    virtual float GetSoundVolume() = 0;
    // Both also write the settings file and the current profile's preference.
    virtual void SetMusicVolume(float volume) = 0;
    virtual void SetSoundVolume(float volume) = 0;
    virtual bool IsFullScreen() = 0;
    // The window would not fit the desktop: the game stays full screen.
    virtual bool IsWindowTooLarge() = 0;
    virtual void SetFullScreen(bool full) = 0;
    virtual bool IsCustomCursorVisible() = 0;
    virtual void SetCustomCursorVisible(bool visible) = 0;
};
