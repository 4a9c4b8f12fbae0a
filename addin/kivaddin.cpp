/*
 * Implements the add-in object that the host calls directly or by name. A late-bound call goes
 * through a dispatch table whose entries unpack the arguments and forward to the same methods a
 * direct call reaches, so both ways share one behaviour. The menu method hands out report names,
 * and a click turns a name into a host window whose view goes into graphdata's module state before
 * the report runs. The object itself holds nothing but the optional lock on its library.
 */
#include "addin/kivaddin.h"

#include <optional>

#include "com/dispatch_table.h"
#include "com/guard.h"
#include "com/object.h"
#include "com/safe_array.h"
#include "graphdata/graph_run.h"
#include "graphdata/module_state.h"
#include "graphdata/report_kinds.h"
#include "platform/message_box.h"
#include "platform/services.h"
#include "graphdata/graph_view.h"

namespace addin {
namespace {

using com::Arguments;
using com::InvokeKind;
using com::Ref;
using com::Status;
using com::Text;
using com::Variant;

class Kivaddin final : public com::Dispatchable<Kivaddin, IKivaddin> {
 public:
  static const com::DispatchTable<Kivaddin>& Table();

  explicit Kivaddin(com::ObjectCount* objects) {
    if (objects) lock_.emplace(*objects);
  }

  Status Kiv_Connect(Ref<host::IRepository>& Rep, Variant* result) override;
  Status Kiv_GetMenuItems(Ref<host::IRepository>& Repository, Text& Location, Text& MenuName,
                          Variant* result) override;
  Status Kiv_MenuClick(Ref<host::IRepository>& Repository, Text& Location, Text MenuName,
                       Text ItemName) override;

 private:
  std::optional<com::ModuleLock> lock_;
};

const com::DispatchTable<Kivaddin>& Kivaddin::Table() {
  // Built on the first call and shared by every Kivaddin, which is why the entries receive the
  // object as self.
  static const com::DispatchTable<Kivaddin> kTable(
      kInterface,
      {{kKivConnect, InvokeKind::kMethod,
        [](Kivaddin& self, Arguments& a, Variant* result) {
          // Rep is never read, so an object of another kind is no reason
          // to fail: it simply does not reach the method.
          Ref<host::IRepository> rep;
          (void)a.Object(0, &rep);
          return self.Kiv_Connect(rep, result);
        }},
       {kKivGetMenuItems, InvokeKind::kMethod,
        [](Kivaddin& self, Arguments& a, Variant* result) {
          Ref<host::IRepository> repository;
          COM_RETURN_IF_ERROR(a.Object(0, &repository));
          // Location and MenuName are by-reference parameters, so the method works on the caller's
          // own texts. Kiv_MenuClick takes its two names by value and reads them with String
          // instead.
          return self.Kiv_GetMenuItems(repository, a.Target(1).text(), a.Target(2).text(),
                                       result);
        }},
       {kKivMenuClick, InvokeKind::kMethod, [](Kivaddin& self, Arguments& a, Variant*) {
          Ref<host::IRepository> repository;
          COM_RETURN_IF_ERROR(a.Object(0, &repository));
          return self.Kiv_MenuClick(repository, a.Target(1).text(), a.String(2), a.String(3));
        }}});
  return kTable;
}

Status Kivaddin::Kiv_Connect(Ref<host::IRepository>& Rep, Variant* result) {
  (void)Rep;
  if (!result) return Status::InvalidArgument("Kiv_Connect: no result variable");
  *result = Variant();
  return Status::Ok();
}

Status Kivaddin::Kiv_GetMenuItems(Ref<host::IRepository>& Repository, Text& Location,
                                  Text& MenuName, Variant* result) {
  (void)Location;
  return com::Guard([&]() -> Status {
    if (!result) return Status::InvalidArgument("Kiv_GetMenuItems: no result variable");
    *result = Text(u"");
    // The text answered here is the one compared below. Change both together, or opening the
    // submenu ends in the "Invalid Menu" box.
    if (MenuName == u"") {
      *result = Text(u"-Graphs");
      return Status::Ok();
    }
    if (MenuName == u"-Graphs") {
      // Required in this branch only: the top menu is answered even without a repository.
      COM_RETURN_IF_ERROR(com::Require(Repository, "Kiv_GetMenuItems: no repository"));
      int32_t current = 0;
      {
        // The host may hand its current item over; nothing here uses it.
        Ref<com::IUnknown> item;
        COM_RETURN_IF_ERROR(Repository->CurrentItem(&item, &current));
      }
      // With 0 the answer stays the empty text set at the start.
      if (current != 0) {
        com::SafeArray entries({{0, 1}});
        com::Variant* entry;
        COM_RETURN_IF_ERROR(entries.At(0, &entry));
        *entry = Text(graphdata::kTestsReport);
        COM_RETURN_IF_ERROR(entries.At(1, &entry));
        *entry = Text(graphdata::kMaintenanceReport);
        *result = std::move(entries);
      }
      return Status::Ok();
    }
    int32_t button = 0;
    // The result is already "" here, so the box's status alone decides how the call ends; the
    // button pressed is ignored.
    return platform::message_box().Show(Text(u"Invalid Menu"), platform::kStyleCritical,
                                        Text(kApplicationTitle), &button);
  });
}

Status Kivaddin::Kiv_MenuClick(Ref<host::IRepository>& Repository, Text& Location, Text MenuName,
                               Text ItemName) {
  (void)Location;
  (void)MenuName;
  return com::Guard([&]() -> Status {
    // "Tests" gives "Tests Graph". The name is not checked against the menu, so a click with
    // another name opens a window too.
    const Text title = ItemName + Text(u" Graph");
    COM_RETURN_IF_ERROR(com::Require(Repository, "Kiv_MenuClick: no repository"));
    Ref<com::IUnknown> opened;
    COM_RETURN_IF_ERROR(Repository->AddView(title, Text(graphdata::kUserControl1ClassName), &opened));
    Ref<graphdata::IUserControl1> control;
    Status cast = com::Cast(opened, &control, "AddView gave an object that is no graph view");
    // A null answer gets a message that names the window; other cast failures pass on unchanged
    // below.
    if (cast.Is(com::code::kNoObject)) {
      return Status::NoObject("AddView opened no view for \"" + title.ToUtf8() + "\"");
    }
    COM_RETURN_IF_ERROR(cast);
    // ShowGraph is not handed the view, so it must be stored first. If the report then fails, the
    // new view stays in place.
    graphdata::GraphControl() = std::move(control);
    return graphdata::ShowGraph(Repository, ItemName);
  });
}

}  // namespace

Status CreateKivaddin(Ref<com::IUnknown>* instance, com::ObjectCount* objects) {
  return com::Guard([&]() -> Status {
    *instance = com::Make<Kivaddin, IKivaddin>(objects);
    return Status::Ok();
  });
}

}  // namespace addin
