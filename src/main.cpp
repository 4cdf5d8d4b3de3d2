// Program entry: runs the game application until the game quits.
#include "src/GameApp.h"

#include "platform/CrashReport.h"

int main()
{
    // A crash leaves its stack on stderr and in the game's log.
    platform::InstallCrashReport();
    return RunGame();
}
