#include "addin/module.h"

#include "addin/kivaddin.h"
#include "com/text.h"
#include "component/objects.h"
#include "view/graph_view.h"
#include "view/user_control.h"

namespace {
constexpr com::Guid kTypeLibraryId = com::Guid::Parse("{9F3A6C12-4B2D-4E7A-8C51-6D2E0B7A4F11}");
}  // namespace

com::ServerModule& TallyscopeModule() {
  static const std::string kKivaddin = com::Text(addin::kClassName).ToUtf8();
  static com::ServerModule module(
      {
          {kKivaddin, addin::kKivaddinClsid, &addin::CreateKivaddin},
          {com::Text(view::kClassName).ToUtf8(), view::kUserControl1Clsid,
           &view::UserControl1::Create},
      },
      {{"Tallyscope", kTypeLibraryId}}, {{"Kiv", kKivaddin}},
      reinterpret_cast<const void*>(&TallyscopeModule), &component::Objects());
  return module;
}
