// Kivaddin (class Tallyscope.Kivaddin): the add-in class the host Kiv
// creates and calls.
//
// Its one interface, IKivaddin, is dual: the host may call the three entry
// points directly or by name. The object keeps nothing between calls.
//
//   Kiv_Connect       does nothing; the result is empty whatever Rep holds.
//   Kiv_GetMenuItems  for MenuName "" the menu "-Graphs"; for "-Graphs" the
//                     array (0 to 1) "Tests", "Maintenance" when the host has
//                     a current item, else ""; for any other name it shows
//                     "Invalid Menu" (style 16, titled kApplicationTitle)
//                     and answers "".
//   Kiv_MenuClick     has the host open a window titled ItemName + " Graph"
//                     holding a new "Tallyscope.UserControl1", keeps that
//                     view in graphdata::GraphControl() and runs the report
//                     ItemName into it (graphdata::ShowGraph).
//
// Names are compared exactly and case-sensitively. No entry point writes to
// a by-reference parameter. Failures of the host, the message box or the
// report end the call and come back as its status; AddView answering no
// object ends the click with code::kNoObject, an object that is no graph view
// with code::kTypeMismatch, both before GraphControl() changes.
#ifndef TALLYSCOPE_ADDIN_KIVADDIN_H_
#define TALLYSCOPE_ADDIN_KIVADDIN_H_

#include "com/dispatch.h"
#include "com/ref.h"
#include "com/server.h"
#include "com/status.h"
#include "com/text.h"
#include "com/variant.h"
#include "host/repository.h"

namespace addin {

inline constexpr char16_t kClassName[] = u"Tallyscope.Kivaddin";
inline constexpr com::Guid kKivaddinClsid =
    com::Guid::Parse("{9F3A6C10-4B2D-4E7A-8C51-6D2E0B7A4F11}");
// The title the platform gives the add-in's message boxes.
inline constexpr char16_t kApplicationTitle[] = u"Tallyscope";

class IKivaddin : public com::IDispatch {
 public:
  static constexpr com::Guid kIid = com::Guid::Parse("{9F3A6C11-4B2D-4E7A-8C51-6D2E0B7A4F11}");
  static constexpr const char* kName = "IKivaddin";
  using Base = com::IDispatch;

  static constexpr com::DispId kKivConnect = 1;
  static constexpr com::DispId kKivGetMenuItems = 2;
  static constexpr com::DispId kKivMenuClick = 3;
  // The entry points as the host calls them late-bound.
  static constexpr com::MemberInfo kMembers[] = {
      {u"Kiv_Connect",
       kKivConnect,
       com::InvokeKind::kMethod,
       {{u"Rep", com::VarType::kObject, com::Passing::kByReference}},
       com::VarType::kVariant},
      {u"Kiv_GetMenuItems",
       kKivGetMenuItems,
       com::InvokeKind::kMethod,
       {{u"Repository", com::VarType::kObject, com::Passing::kByReference},
        {u"Location", com::VarType::kText, com::Passing::kByReference},
        {u"MenuName", com::VarType::kText, com::Passing::kByReference}},
       com::VarType::kVariant},
      {u"Kiv_MenuClick",
       kKivMenuClick,
       com::InvokeKind::kMethod,
       {{u"Repository", com::VarType::kObject, com::Passing::kByReference},
        {u"Location", com::VarType::kText, com::Passing::kByReference},
        {u"MenuName", com::VarType::kText, com::Passing::kByValue},
        {u"ItemName", com::VarType::kText, com::Passing::kByValue}}},
  };
  static constexpr com::InterfaceInfo kInterface{u"IKivaddin", kIid, kMembers};

  virtual com::Status Kiv_Connect(com::Ref<host::IRepository>& Rep, com::Variant* result) = 0;
  virtual com::Status Kiv_GetMenuItems(com::Ref<host::IRepository>& Repository,
                                       com::Text& Location, com::Text& MenuName,
                                       com::Variant* result) = 0;
  virtual com::Status Kiv_MenuClick(com::Ref<host::IRepository>& Repository, com::Text& Location,
                                    com::Text MenuName, com::Text ItemName) = 0;

 protected:
  ~IKivaddin() = default;
};

// Makes a new Kivaddin, for the class factory. The add-in holds `objects`,
// the count of its library's live objects, locked for as long as it lives,
// so that the library stays loaded; null for one made outside a library.
com::Status CreateKivaddin(com::Ref<com::IUnknown>* instance, com::ObjectCount* objects = nullptr);

}  // namespace addin

#endif  // TALLYSCOPE_ADDIN_KIVADDIN_H_
