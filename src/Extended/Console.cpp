#include "src/Extended/Console.h"

#include "engine/gxFont.h"
#include "framework/Application.h"
#include "framework/HtmlLog.h"
#include "framework/ResourceManager.h"
#include "framework/RunLoop.h"
#include "platform/Platform.h"
#include "src/Extended/Scripting/ScriptManager.h"

extern "C" {
#include <lauxlib.h>
}

#include <algorithm>

using KelmFramework::CElement;
using KelmFramework::CPointer;
using KelmFramework::CRunLoop;
using KelmFramework::CTreeRoot;

namespace {

bool IsBlankOnly(const std::string& s)
{
    return s.find_first_not_of(' ') == std::string::npos;
}

std::string TrimBlanks(const std::string& s)
{
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return std::string();
    const size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

// The rows `text` takes when `font` draws it (at its scale) within `width`:
// its own lines, each broken after the last blank that fits, or inside a
// word wider than the width. Letters add up, so one pass measures them.
std::vector<std::string> WrapRows(const gxFontBase& font, const std::string& text, float width)
{
    std::vector<std::string> rows;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        size_t row = start;
        for (;;) {
            float w = 0;
            size_t i = row, blank = std::string::npos;
            for (; i < end; ++i) {
                const char letter[2] = {text[i], 0};
                const float lw = font.GetTextWidth(letter);
                if (w + lw > width && i > row) break;
                if (text[i] == ' ') blank = i;
                w += lw;
            }
            if (i >= end) {
                rows.push_back(text.substr(row, end - row));
                break;
            }
            const size_t cut = blank != std::string::npos && blank > row ? blank : i;
            rows.push_back(text.substr(row, cut - row));
            row = cut;
            while (row < end && text[row] == ' ') ++row;
            if (row >= end) break;
        }
        start = end + 1;
    }
    return rows;
}

std::string FirstWord(const std::string& s)
{
    const std::string t = TrimBlanks(s);
    return t.substr(0, t.find(' '));
}

} // namespace

// The nested frame loop of BlockExecution: only the console runs; the engine
// keeps drawing through its render function.
class CConsole::ModalLoop : public KelmFramework::CRunLoopDelegate {
public:
    explicit ModalLoop(CConsole& console) : m_console(console) {}
    void OnUpdate(CRunLoop* loop, float dt) override
    {
        m_console.ProcessInput(dt);
        if (!m_console.IsBlocked()) loop->Stop();
    }

private:
    CConsole& m_console;
};

CConsole::CConsole()
{
    SetName("app_console");
}

CConsole::~CConsole() = default;

void CConsole::ResetInput()
{
    SetPaused(false);
    m_input.clear();
    m_typed.clear();
}

void CConsole::Toggle()
{
    if (IsVisible()) {
        SetVisible(false);
    } else {
        ResetInput();
        SetVisible(true);
    }
}

void CConsole::ProcessInput(float)
{
    gxEngineRef e;
    if (!e) return;
    // The console reads the keys itself; while it is open (or holds a
    // script) the rest of the game reads none of them, from the next frame
    // on, until it is hidden again.
    e->Input_TakeKeys(false);
    TakeInput(*e.get());
    e->Input_TakeKeys(IsEnabled() && (IsVisible() || IsBlocked()));
}

void CConsole::TakeInput(GX& e)
{
    if (!IsBlocked() && IsEnabled() && e.Input_WasPressed(GXK_GRAVE)) {
        Toggle();
        // A console being hidden leaves the frame's keys to the game.
        if (!IsVisible()) return;
    }
    if (!IsVisible() && !IsBlocked()) return;
    gxInputRecord event;
    while (e.Input_NextEvent(&event)) {
        if (event.type != INPUT_KEYDOWN) continue;
        if (!OnKey(event)) OnChar(event);
    }
}

bool CConsole::OnKey(const gxInputRecord& event)
{
    switch (event.key) {
    case GXK_TAB:
        Complete();
        return true;
    case GXK_UP:
        if (m_historyIndex > 0) {
            --m_historyIndex;
            m_input = m_history[size_t(m_historyIndex)];
        }
        return true;
    case GXK_DOWN:
        ++m_historyIndex;
        if (m_historyIndex < int(m_history.size())) {
            m_input = m_history[size_t(m_historyIndex)];
        } else {
            m_historyIndex = int(m_history.size());
            m_input.clear();
        }
        return true;
    case GXK_GRAVE:
        return true;
    case 'V': {
        if (!(event.flags & INP_CTRL)) return false;
        std::string text;
        if (platform::Current().GetClipboardText(&text)) AppendPrintable(text);
        return true;
    }
    default:
        return false;
    }
}

bool CConsole::OnChar(const gxInputRecord& event)
{
    const unsigned c = event.chr & 0xFFu;
    if (c == 8) {
        if (!m_input.empty()) m_input.pop_back();
        m_typed = m_input;
    } else if (c == 13) {
        const std::string line = TrimBlanks(m_input);
        m_input.clear();
        m_typed.clear();
        ExecuteLine(line);
    } else if (c >= 0x20 && c <= 0x7D) {
        if (m_input.size() < kMaxInput) m_input += char(c);
        m_typed = m_input;
    } else {
        return false;
    }
    return true;
}

// Pasted text: printable ASCII only, and no more than the input line holds.
void CConsole::AppendPrintable(const std::string& text)
{
    for (char ch : text) {
        if (m_input.size() >= kMaxInput) break;
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c <= 0x7E) m_input += ch;
    }
}

void CConsole::SetInputLine(const std::string& text)
{
    m_input.clear();
    AppendPrintable(text);
}

void CConsole::Log(const std::string& text)
{
    m_log.push_front(text);
    while (m_log.size() > kLogLines) m_log.pop_back();
}

void CConsole::RegisterCommand(const std::string& name)
{
    if (std::find(m_commands.begin(), m_commands.end(), name) == m_commands.end()) m_commands.push_back(name);
}

void CConsole::ExecuteLine(const std::string& line)
{
    if (IsBlocked()) {
        if (line == "y") m_consoleFlags &= ~unsigned(kBlocked);
        return;
    }
    if (line.empty()) return;
    if (m_history.empty() || m_history.back() != line) {
        m_history.push_back(line);
        if (m_history.size() > kMaxHistory) m_history.erase(m_history.begin());
    }
    m_historyIndex = int(m_history.size());
    // The console may be shown, hidden or logged to from inside the command.
    CPointer<CConsole> hold(this);
    const std::string result = GetScriptManager().CallProcessConsoleCommand("ProcessConsoleCommand", this, line);
    if (!result.empty()) Log(result);
}

void CConsole::Complete()
{
    if (m_input.empty() || IsBlankOnly(m_input)) return;
    std::vector<const std::string*> matches;
    for (const std::string& name : m_commands)
        if (name.compare(0, m_typed.size(), m_typed) == 0) matches.push_back(&name);
    if (!matches.empty()) {
        const std::string word = FirstWord(m_input);
        size_t chosen = 0;
        for (size_t i = 0; i + 1 < matches.size(); ++i)
            if (*matches[i] == word) {
                chosen = i + 1;
                break;
            }
        m_input = *matches[chosen] + " ";
        return;
    }
    // Only a function is called: a missing one is no error here. The lookup
    // is raw, so no metamethod of the globals runs; it is made inside a
    // protected call all the same, as any push may run the collector and
    // with it a script's finalizer, which must run under the limits.
    CScriptManager& sm = GetScriptManager();
    if (!sm.GetLuaState()) return;
    bool isFunction = false;
    {
        CScriptManager::StackKeeper keep(sm.GetLuaState());
        sm.Protected([&](lua_State* L) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
            lua_pushliteral(L, "GetAutocompletion");
            lua_rawget(L, -2);
            isFunction = lua_isfunction(L, -1);
        });
    }
    if (!isFunction) return;
    CPointer<CConsole> hold(this);
    SetInputLine(GetScriptManager().CallAutocompletion("GetAutocompletion", this, m_typed, m_input));
}

void CConsole::BlockExecution(lua_State* L)
{
    std::string source = "?";
    int line = -1;
    lua_Debug ar;
    if (L && lua_getstack(L, 1, &ar) && lua_getinfo(L, "Sl", &ar)) {
        source = ar.source ? ar.source : "?";
        line = ar.currentline;
    }
    const std::string message =
        "Script execution blocked at " + source + " line: " + std::to_string(line) + ". Continue?";
    if (IsBlocked()) return;
    if (!IsEnabled()) {
        // Nobody could see the prompt or answer it: the game would hang.
        KelmFramework::HtmlLog::Instance().Warning(message + " (ignored: the developer console is off)");
        return;
    }
    Log(message);
    m_consoleFlags |= kBlocked;
    SetVisible(true);
    ResetInput();
    CPointer<CConsole> hold(this);
    gxEngineRef e;
    const gxCallback savedFrame = e ? e->System_GetCallbackState(ES_ONFRAME) : nullptr;
    ModalLoop delegate(*this);
    CPointer<CRunLoop> loop(new CRunLoop(&delegate));
    {
        // The script waits for the developer, not for itself.
        CScriptManager::WaitScope waiting(GetScriptManager());
        loop->Run();
    }
    loop->SetDelegate(nullptr);
    if (e) e->System_SetCallbackState(ES_ONFRAME, savedFrame);
    // However the loop ended (the window closed, the engine stopped), the
    // script goes on and the console is no longer waiting.
    m_consoleFlags &= ~unsigned(kBlocked);
}

void CConsole::Render(int)
{
    KelmFramework::CFontHandle handle(&KelmFramework::CResourceManager::Instance(), "SystemFont");
    gxFont* font = handle.Get();
    if (!font) return;
    const float x = GetX(), y = GetY();
    const float height = font->GetHeight();
    KelmFramework::DrawTranslucentRect(0, 0, float(kScreenWidth), height + 100);
    const float scale = font->GetScale();
    const uint32_t color = font->GetTint();
    font->SetScale(0.7f);
    font->SetTint(0xFF00CC00);
    // A line wider than the screen is broken into rows that stay on it; the
    // newest line's last row stands just above the prompt.
    const float step = height * 0.7f;
    const float width = float(kScreenWidth) - (x + 10) - 10;
    float row = 1;
    for (const std::string& text : m_log) {
        const std::vector<std::string> rows = WrapRows(*font, text, width);
        for (auto r = rows.rbegin(); r != rows.rend(); ++r, ++row)
            font->DrawFormatted(x + 10, y + 100 - step * row, GXTEXT_LEFT, "%s", r->c_str());
    }
    font->SetTint(0xFFFFFFFF);
    font->SetScale(0.9f);
    font->DrawFormatted(x + 10, y + 100, GXTEXT_LEFT, "> %s_", m_input.c_str());
    font->SetScale(scale);
    font->SetTint(color);
}

// ---- the one console ----

namespace {

bool g_creating = false;
bool g_made = false;
// Script errors from before the console existed (the newest kLogLines), and
// whether some were written into it when it was made.
std::deque<std::string> g_early;
bool g_earlyReplayed = false;

} // namespace

void KeepScriptErrorsUntilTheConsoleExists()
{
    GetScriptManager().AddErrorSink([](const std::string& text) {
        if (g_made) return; // the console's own sink has it
        g_early.push_back(text);
        if (g_early.size() > CConsole::kLogLines) g_early.pop_front();
    });
}

CConsole* GetConsole()
{
    // The script manager is made first, so it outlives the console.
    CScriptManager& sm = GetScriptManager();
    static CPointer<CConsole> console;
    if (console || g_creating) return console.Get();
    g_creating = true;
    CConsole* made = new CConsole();
    console = made;
    made->SetOrder(1000);
    made->SetPaused(true);
    made->SetVisible(false);
    sm.SetGlobalConsole("Console", made);
    sm.AddErrorSink([](const std::string& text) {
        ConsoleLog(text);
        ConsoleShow();
    });
    g_made = true;
    for (const std::string& text : g_early) made->Log(text);
    g_earlyReplayed = !g_early.empty();
    g_early.clear();
    g_creating = false;
    sm.CallFunction("RegisterConsoleCommands");
    return made;
}

void ConsoleLog(const std::string& text)
{
    if (CConsole* c = GetConsole()) c->Log(text);
}

void ConsoleShow()
{
    if (CConsole* c = GetConsole()) {
        c->SetVisible(true);
        c->ResetInput();
    }
}

bool IsDevConsoleSwitchedOn()
{
    gxEngineRef e;
    return e && e->Settings_ReadInt("SYSTEM", "DevConsole", 0) != 0;
}

void AttachConsoleTo(CTreeRoot<CElement>& root, CConsole* console)
{
    CConsole* c = console ? console : GetConsole();
    if (!c) return;
    root.AttachChild(c);
    // Attached, it serves its own key, so it is updated while hidden too.
    c->SetPaused(false);
}

bool AttachDevConsole(KelmFramework::CApplication& app)
{
    // Made either way, so scripts always find "Console" and errors are kept.
    GetConsole();
    if (!IsDevConsoleSwitchedOn()) return false;
    AttachConsoleTo(app);
    // Errors of the start-up scripts, which ran before the console was made,
    // show now like any later one.
    if (g_earlyReplayed) ConsoleShow();
    g_earlyReplayed = false;
    return true;
}
