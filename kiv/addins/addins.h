// AddIns: the add-ins the registry lists for the host Kiv, called exactly as
// the host calls them.
//
// An add-in is an object made from its class name (com::CreateObject) and
// called only late-bound, by name, with the parameters passed as declared:
//
//   Kiv_Connect(Rep by reference)                          when a repository opens
//   Kiv_GetMenuItems(Repository, Location, MenuName, all by reference)
//   Kiv_MenuClick(Repository, Location by reference, MenuName, ItemName by value)
//
// Each argument is the host's own variable, so an add-in that (against the
// rules) writes a by-reference parameter changes a copy the host never uses
// again.
//
// Menus. The host asks an add-in for its top level with MenuName "". An
// answer is a text (one entry; "" none) or an array of texts (an empty text
// in it is no entry). An entry whose text begins with "-" is a submenu: its
// entries are the answer to asking with that text as MenuName. A click on an
// entry passes the MenuName its entry came from ("" for the top level) and
// the entry's text. Menus depend on the host's selection (an add-in may offer
// nothing without a current item), so a host builds them anew whenever it is
// about to show them; building costs a few calls.
//
// Failures never stop the host. A call that fails is reported through the
// FailureSink as which add-in, which call, and the status; the host goes on.
// An add-in that cannot be created is reported and left out. A menu that
// cannot be built completely keeps the entries that could be.
//
// A window shows what Menus() gives and calls Click() on the entry chosen.
// Everything runs on the host's interface thread.
#ifndef TALLYSCOPE_KIV_ADDINS_ADDINS_H_
#define TALLYSCOPE_KIV_ADDINS_ADDINS_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "com/ref.h"
#include "com/registry.h"
#include "com/status.h"
#include "com/text.h"
#include "com/unknown.h"
#include "com/variant.h"
#include "host/repository.h"

namespace kiv::addins {

// The host name under which the registry lists Kiv's add-ins.
inline constexpr char kHostName[] = "Kiv";
// The Location the host passes for its tree of groups.
inline constexpr char16_t kTreeViewLocation[] = u"TreeView";

struct AddInFailure {
  std::string addin;  // the class name, "Tallyscope.Kivaddin"
  std::string call;   // "Kiv_MenuClick", or "create"
  com::Status status;

  // "add-in Tallyscope.Kivaddin: Kiv_MenuClick failed: host failure: ..."
  std::string message() const;
};
using FailureSink = std::function<void(const AddInFailure& failure)>;

struct MenuEntry {
  com::Text text;                  // as the add-in answered it: "-Graphs", "Tests"
  com::Text menu;                  // the MenuName whose answer held it ("" for the top level)
  std::vector<MenuEntry> entries;  // a submenu's entries

  bool submenu() const { return !text.empty() && text[0] == u'-'; }
  // What a window shows: the text without a submenu's leading "-".
  com::Text caption() const;
};

class AddIn {
 public:
  // Makes the add-in of class `class_name`.
  static com::Status Create(const std::string& class_name, AddIn* out);

  const std::string& class_name() const { return class_name_; }
  // The library that serves it and the version its type library was
  // registered with, as the registry says ("" where it says nothing).
  const std::string& library() const { return library_; }
  const std::string& version() const { return version_; }
  const com::Ref<com::IUnknown>& object() const { return object_; }

  // The three entry points, late-bound. The failure is the add-in's status.
  com::Status Connect(const com::Ref<host::IRepository>& repository, com::Variant* result) const;
  com::Status GetMenuItems(const com::Ref<host::IRepository>& repository, const com::Text& location,
                           const com::Text& menu_name, com::Variant* result) const;
  com::Status MenuClick(const com::Ref<host::IRepository>& repository, const com::Text& location,
                        const com::Text& menu_name, const com::Text& item_name) const;

  // The add-in's whole menu for `location`; failures go to `failed`.
  std::vector<MenuEntry> Menu(const com::Ref<host::IRepository>& repository,
                              const com::Text& location, const FailureSink& failed) const;
  // Connect or MenuClick, reporting a failure to `failed`; whether it
  // succeeded.
  bool ConnectReporting(const com::Ref<host::IRepository>& repository,
                        const FailureSink& failed) const;
  bool Click(const com::Ref<host::IRepository>& repository, const com::Text& location,
             const MenuEntry& entry, const FailureSink& failed) const;

 private:
  friend class AddIns;
  std::string class_name_;
  std::string library_;
  std::string version_;
  com::Ref<com::IUnknown> object_;
};

// A menu answer as a list of entry texts: a text is one entry ("" none), an
// array one entry per non-empty element. TypeMismatch for anything else (an
// element that is no text included).
com::Status MenuTexts(const com::Variant& answer, std::vector<com::Text>* texts);

class AddIns {
 public:
  // Makes every add-in `registry` lists for Kiv, in its order; one that
  // cannot be made is reported to `failed` (call "create") and left out.
  static AddIns Load(const com::Registry& registry, const FailureSink& failed);
  // The same from the registry at com::Registry::DefaultPath(); fails only
  // when that file cannot be read.
  static com::Status LoadDefault(const FailureSink& failed, AddIns* out);

  const std::vector<AddIn>& all() const { return addins_; }
  bool empty() const { return addins_.empty(); }
  // The class names the registry listed, made or not.
  const std::vector<std::string>& listed() const { return listed_; }

  // Kiv_Connect on each, as when a repository opens.
  void ConnectAll(const com::Ref<host::IRepository>& repository, const FailureSink& failed) const;

 private:
  std::vector<std::string> listed_;
  std::vector<AddIn> addins_;
};

// Where the first leaf entry whose text is exactly `text` lies in `menu`
// (depth first, in order), or null.
const MenuEntry* FindEntry(const std::vector<MenuEntry>& menu, const com::Text& text);
// Every leaf entry's text in `menu`, in order.
void LeafTexts(const std::vector<MenuEntry>& menu, std::vector<com::Text>* texts);

}  // namespace kiv::addins

#endif  // TALLYSCOPE_KIV_ADDINS_ADDINS_H_
