// Program entry. Until the game application lands, this runs the framework's
// application with the game's settings: its window, logs, settings file and
// frame loop, closed with Escape or the window's close button.
#include "framework/Application.h"
#include "framework/SaveFolder.h"
#include "framework/StringManager.h"
#include "src/Extended/Console.h"
#include "src/Extended/ScriptManager.h"

#include "engine/GX.h"

namespace {

class ShellApp : public KelmFramework::CApplication {
public:
    ShellApp()
    {
        SetIconId(101);
        SetWidth(1024.0f);
        SetHeight(768.0f);
        SetTitle("Korvalin: Norrow Deep");
        SetVersion("0.0.1");
        SetResourceScript("data\\Resource\\main.res");
        SetSaveFolder(KelmFramework::FindSaveFolder("Tavik Works\\Korvalin\\Beta", "."));
    }

    bool Update(float dt) override
    {
        CApplication::Update(dt);
        GX* gx = CreateEngine(GX_VERSION);
        if (gx) {
            if (gx->Input_WasPressed(GXK_ESCAPE)) SetQuit(true);
            gx->Release();
        }
        return false;
    }
};

} // namespace

int main()
{
    // The Lua state and every registration exist before any start-up code.
    GetScriptManager();
    int rc = 0;
    {
        ShellApp app;
        // The texts every screen and warning shows, with the built-in ones.
        KelmFramework::StringManager::Instance()->LoadWithDefaults("data\\Text\\English.txt");
        if (app.Init()) {
            // Only with "SYSTEM"/"DevConsole"=1 in app.ini.
            AttachDevConsole(app);
            app.Run();
        } else {
            rc = 1;
        }
        GetScriptManager().Close();
    }
    KelmFramework::StringManager::DestroyInstance();
    return rc;
}
