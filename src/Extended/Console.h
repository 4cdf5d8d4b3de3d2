// The developer console: a text console for script authors that keeps the
// last 25 lines of output above an input line, recalls earlier commands,
// completes command names, pastes text, and hands every entered line to the
// Lua function "ProcessConsoleCommand". Script errors are written to it and
// make it visible. A script can wait in "BlockExecution" until the user
// enters "y". Scripts reach it as the Lua global "Console".
//
// It runs arbitrary Lua, so it only takes keys and draws when a developer
// switched it on: "SYSTEM"/"DevConsole"=1 in the settings file (off by
// default). Then AttachDevConsole puts it into the application's element
// tree, where it reads its keys and draws in the normal frame; Grave (`)
// shows and hides it. Switched off, it still exists (so scripts may log to
// it) but is never shown and never blocks.
#pragma once

#include "engine/GX.h"
#include "framework/Element.h"

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

struct lua_State;

namespace KelmFramework {
class CApplication;
}

class CConsole : public KelmFramework::CElement {
public:
    static constexpr size_t kLogLines = 25;
    // Bounds on what typing, pasting and scripts can make the console keep.
    static constexpr size_t kMaxInput = 1024;
    static constexpr size_t kMaxHistory = 500;
    // The console spans the game's screen, 1024 pixels wide.
    static constexpr int kScreenWidth = 1024;

    CConsole();
    ~CConsole() override;

    // The element's update: the console's key handling.
    void Update(float dt) override { ProcessInput(dt); }
    void Render(int frame) override;
    // Unpaused, input line emptied.
    virtual void ResetInput();

    // Hidden and attached: only watches for the console key. Shown: takes
    // every queued key event of the frame (nothing else sees them), and the
    // engine hides the keyboard from the game (GX::Input_TakeKeys).
    void ProcessInput(float dt);
    bool OnKey(const gxInputRecord& event);
    bool OnChar(const gxInputRecord& event);
    // Shows a hidden console (input reset) or hides a shown one.
    void Toggle();

    void Log(const std::string& text);
    void RegisterCommand(const std::string& name);
    void ExecuteLine(const std::string& line);
    void Complete();
    // Called from Lua: logs where the script stands and runs frames (the
    // console alone takes input) until the user enters "y". Does nothing
    // while the console is switched off or already blocked.
    void BlockExecution(lua_State* L);
    bool IsBlocked() const { return (m_consoleFlags & kBlocked) != 0; }
    // Attached to an element tree (the developer switch was on).
    bool IsEnabled() const { return GetRoot() != nullptr; }

    const std::string& GetInputLine() const { return m_input; }
    const std::string& GetTypedText() const { return m_typed; }
    void SetInputLine(const std::string& text);
    const std::vector<std::string>& GetHistory() const { return m_history; }
    // Newest first.
    const std::deque<std::string>& GetLog() const { return m_log; }
    const std::vector<std::string>& GetCommands() const { return m_commands; }

private:
    class ModalLoop;
    enum : unsigned { kBlocked = 1 };

    void AppendPrintable(const std::string& text);
    void TakeInput(GX& e);

    unsigned m_consoleFlags = 0;
    std::string m_input;
    std::string m_typed;
    std::vector<std::string> m_history;
    std::deque<std::string> m_log;
    std::vector<std::string> m_commands;
    int m_historyIndex = 0;
};

// The console, made on the first call: hidden, paused, detached; it becomes
// the Lua global "Console", receives every script error (those reported
// before it existed are written into it first), and the Lua function
// "RegisterConsoleCommands" is called once.
CConsole* GetConsole();
// Keeps the script errors reported while there is no console yet, for the
// console to take over when it is made; run once when the Lua state is made.
void KeepScriptErrorsUntilTheConsoleExists();
void ConsoleLog(const std::string& text);
// Visible, with its input reset.
void ConsoleShow();

// The developer switch: "SYSTEM"/"DevConsole" of the settings file, 0 when
// absent. It is the one switch for every developer feature (the console, the
// game's debug keys), and each asks it here when it needs it; it reads the
// file on every call, so callers ask after a key press, not every frame.
bool IsDevConsoleSwitchedOn();
// Makes the console and attaches it to the application's element tree when
// the switch is on (order 1000, on top of every other element); returns
// whether it attached it. The game calls it once its start-up scripts ran,
// so their "RegisterConsoleCommands" is found; errors those scripts raised
// are in the console and show it.
bool AttachDevConsole(KelmFramework::CApplication& app);
// Attaches a console (null: the one console) to any element root.
void AttachConsoleTo(KelmFramework::CTreeRoot<KelmFramework::CElement>& root, CConsole* console = nullptr);
