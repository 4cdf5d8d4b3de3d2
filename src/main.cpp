// Program entry. Until the game application lands this starts the engine on
// its own: a 1024x768 window that runs frames until Escape or close.
#include "engine/GX.h"

#include <cstdio>

static GX* g_gx = nullptr;

static bool Frame()
{
    return g_gx->Input_WasPressed(GXK_ESCAPE);
}

static bool Render()
{
    if (g_gx->Gfx_BeginScene()) {
        g_gx->Gfx_ClearScreen(0xFF102030);
        g_gx->Gfx_PresentScene();
    }
    return false;
}

int main()
{
    g_gx = CreateEngine(GX_VERSION);
    if (!g_gx) return 1;
    g_gx->System_SetTextState(ES_CAPTION, "Korvalin: Norrow Deep");
    g_gx->System_SetNumberState(ES_WIDTH, 1024);
    g_gx->System_SetNumberState(ES_HEIGHT, 768);
    g_gx->System_SetFlagState(ES_WINDOWED, true);
    g_gx->System_SetFlagState(ES_SOUNDON, false);
    g_gx->System_SetCallbackState(ES_ONFRAME, Frame);
    g_gx->System_SetCallbackState(ES_ONRENDER, Render);
    int rc = 0;
    if (g_gx->System_Initiate()) {
        g_gx->System_Start();
    } else {
        std::fprintf(stderr, "korvalin: %s\n", g_gx->System_LastErrorText());
        rc = 1;
    }
    g_gx->System_Close();
    g_gx->Release();
    return rc;
}
