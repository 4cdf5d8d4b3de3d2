#include "src/GameApp.h"

#include "src/Extended/Console.h"

bool AreCheatsEnabled()
{
    return IsDevConsoleSwitchedOn();
}
