#include "addin/module.h"

#include "addin/kivaddin.h"

com::ServerModule& TallyscopeModule() {
  static com::ServerModule module(
      {
          {"Tallyscope.Kivaddin", addin::kKivaddinClsid, &addin::CreateKivaddin},
          // The graph view's class, "Tallyscope.UserControl1", belongs here.
      },
      {
          // The type library "Tallyscope" belongs here.
      },
      {{"Kiv", "Tallyscope.Kivaddin"}}, reinterpret_cast<const void*>(&TallyscopeModule));
  return module;
}
