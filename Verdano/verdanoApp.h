// The product's application class: the engine's application with the
// product's own script modules registered in front of the engine's.
#pragma once

#include <memory>

#include "Pelgin/app/appApp.h"

class CVerdanoApp final : public Pelgin::CGameApp
{
public:
  ~CVerdanoApp() override = default;
  // The login module and the placement functions, then the engine's libraries.
  void RegisterLua() override;
};

std::unique_ptr<Pelgin::CGameApp> CreateVerdanoApp();
