// The game's set-up, run and tear-down.
#include "Pelgin/app/appGame.h"

#include "Pelgin/app/appConsole.h"

namespace Pelgin {

std::atomic<Game*> g_pGame{nullptr};
std::atomic<bool> g_bQuit{false};

void InitGame()
{
}

void InitGameServices()
{
}

void RunGame()
{
}

void DoneGame()
{
  DestroyConsole();
}

void RenderUIFrame()
{
}

} // namespace Pelgin
