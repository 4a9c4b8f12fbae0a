#include "addin/module.h"

#include "addin/kivaddin.h"
#include "view/user_control.h"

namespace {
constexpr com::Guid kTypeLibraryId = com::Guid::Parse("{9F3A6C12-4B2D-4E7A-8C51-6D2E0B7A4F11}");
}  // namespace

com::ServerModule& TallyscopeModule() {
  static com::ServerModule module(
      {
          {"Tallyscope.Kivaddin", addin::kKivaddinClsid, &addin::CreateKivaddin},
          {"Tallyscope.UserControl1", view::kUserControl1Clsid, &view::UserControl1::Create},
      },
      {{"Tallyscope", kTypeLibraryId}}, {{"Kiv", "Tallyscope.Kivaddin"}},
      reinterpret_cast<const void*>(&TallyscopeModule));
  return module;
}
