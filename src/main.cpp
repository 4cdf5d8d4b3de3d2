// Program entry: runs the game application until the game quits.
#include "src/GameApp.h"

int main()
{
    return RunGame();
}
