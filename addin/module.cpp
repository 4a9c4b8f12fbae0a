#include "addin/module.h"

#include "addin/kivaddin.h"
#include "com/text.h"
#include "graphdata/graph_view.h"
#include "tallyscope/version.h"
#include "view/user_control.h"

namespace {

constexpr com::Guid kTypeLibraryId = com::Guid::Parse("{9F3A6C12-4B2D-4E7A-8C51-6D2E0B7A4F11}");

// The module makes every object of the component, and hands each the count
// that keeps the library loaded while it lives: the classes need not know
// the module that lists them.
com::Status CreateKivaddin(com::Ref<com::IUnknown>* instance) {
  return addin::CreateKivaddin(instance, &TallyscopeModule().objects());
}
com::Status CreateUserControl1(com::Ref<com::IUnknown>* instance) {
  return view::UserControl1::Create(instance, &TallyscopeModule().objects());
}

}  // namespace

com::ServerModule& TallyscopeModule() {
  static const std::string kKivaddin = com::Text(addin::kClassName).ToUtf8();
  static com::ServerModule module(
      {
          {kKivaddin, addin::kKivaddinClsid, &CreateKivaddin},
          {com::Text(graphdata::kUserControl1ClassName).ToUtf8(), view::kUserControl1Clsid, &CreateUserControl1},
      },
      {{"Tallyscope", kTypeLibraryId, tallyscope::kVersion}}, {{"Kiv", kKivaddin}},
      reinterpret_cast<const void*>(&TallyscopeModule));
  return module;
}
