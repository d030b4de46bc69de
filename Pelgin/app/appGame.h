// The running game: the game object, the quit flag, the game's set-up and
// tear-down around the splash screen and the run of the game's threads.
#pragma once

#include <atomic>

namespace Pelgin {

class Game
{
public:
  Game() = default;
  virtual ~Game() = default;
};

// The game object, made by the application's run body after boot.
extern std::atomic<Game*> g_pGame;
// Set when the program is to end; every loop of the game polls it.
extern std::atomic<bool> g_bQuit;

// The game's set-up before the splash screen.
void InitGame();
// The game's services once the boot packs and the start-up script are there.
void InitGameServices();
// Runs the game's threads and the render loop until the quit request.
void RunGame();
// The game's tear-down after the run.
void DoneGame();
// Draws one frame of the UI alone, without the scene.
void RenderUIFrame();

} // namespace Pelgin
