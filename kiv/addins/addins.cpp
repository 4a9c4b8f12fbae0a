/*
 * Creates the add-ins registered for the host and calls their Kiv_ methods by name. AddIns::Load
 * makes the objects, Connect hands one the repository, Menu builds a tree of entries by asking
 * again for each submenu, and Click sends a chosen entry back with the menu it came from. The
 * plain calls return a status, while Menu, ConnectReporting and Click pass failures to the
 * FailureSink, if one is set, and carry on.
 */
#include "kiv/addins/addins.h"

#include <utility>

#include "com/activation.h"
#include "com/dispatch.h"
#include "com/safe_array.h"

namespace kiv::addins {
namespace {

using com::InvokeKind;
using com::Status;
using com::Text;
using com::Variant;

// Menus nest this deep at most: an add-in whose submenus go on for ever
// would otherwise hang the host.
constexpr int kMaxMenuDepth = 8;

// Each call wraps the repository in a new variant, so an add-in that assigns to its by-reference
// argument changes that variant, not the caller's reference.
Variant RepositoryVariable(const com::Ref<host::IRepository>& repository) {
  return Variant(com::Ref<com::IUnknown>(repository));
}

// Holds references to its constructor's arguments, so it must not outlive them; Menu uses it as a
// temporary within one expression.
class MenuBuilder {
 public:
  MenuBuilder(const AddIn& addin, const com::Ref<host::IRepository>& repository,
              const Text& location, const FailureSink& failed)
      : addin_(addin), repository_(repository), location_(location), failed_(failed) {}

  // Finishes each submenu before taking the next entry. path holds the submenus open above this
  // point and is the same on return as on entry. A failed answer is reported and gives an empty
  // menu, leaving the rest of the tree intact.
  std::vector<MenuEntry> Build(const Text& menu_name, std::vector<Text>& path) {
    std::vector<MenuEntry> entries;
    Variant answer;
    Status s = addin_.GetMenuItems(repository_, location_, menu_name, &answer);
    std::vector<Text> texts;
    if (s.ok()) s = MenuTexts(answer, &texts);
    if (!s.ok()) {
      Report(s);
      return entries;
    }
    for (Text& text : texts) {
      MenuEntry entry;
      entry.text = std::move(text);
      entry.menu = menu_name;
      if (entry.submenu()) {
        bool repeated = false;
        // Comparing with the open submenus alone lets one text appear in separate branches: with
        // path {A, B}, another A is refused, but a B beside A in the top menu is asked for.
        for (const Text& above : path) repeated = repeated || above == entry.text;
        // The top menu runs with an empty path, so a submenu is asked for while path holds 0 to 7
        // texts and refused at 8.
        if (repeated || static_cast<int>(path.size()) >= kMaxMenuDepth) {
          Report(Status::Cycle("submenu " + entry.text.ToUtf8() + " is not asked for: " +
                               (repeated ? "it holds itself" : "menus nest too deep")));
        } else {
          path.push_back(entry.text);
          entry.entries = Build(entry.text, path);
          path.pop_back();
        }
      }
      // A refused submenu is still listed, with no entries under it.
      entries.push_back(std::move(entry));
    }
    return entries;
  }

 private:
  void Report(const Status& s) {
    if (failed_) failed_({addin_.class_name(), "Kiv_GetMenuItems", s});
  }

  const AddIn& addin_;
  const com::Ref<host::IRepository>& repository_;
  const Text& location_;
  const FailureSink& failed_;
};

}  // namespace

std::string AddInFailure::message() const {
  std::string text = "add-in " + addin + ": ";
  text += call == "create" ? std::string("cannot be created") : call + " failed";
  return text + ": " + status.message();
}

// The entry's own text keeps the character dropped here, because Build sends the whole text back
// as the menu name.
Text MenuEntry::caption() const { return submenu() ? Text(text.view().substr(1)) : text; }

Status AddIn::Create(const std::string& class_name, AddIn* out) {
  com::Ref<com::IUnknown> object;
  COM_RETURN_IF_ERROR(com::CreateObject(Text::FromUtf8(class_name), &object));
  // Reached once the object exists, so a failed creation leaves *out as it was.
  out->class_name_ = class_name;
  out->object_ = std::move(object);
  return Status::Ok();
}

Status AddIn::Connect(const com::Ref<host::IRepository>& repository, Variant* result) const {
  Variant rep = RepositoryVariable(repository);
  Variant args[] = {Variant::ByRef(rep)};
  return com::InvokeByName(object_, u"Kiv_Connect", InvokeKind::kMethod, args, result);
}

Status AddIn::GetMenuItems(const com::Ref<host::IRepository>& repository, const Text& location,
                           const Text& menu_name, Variant* result) const {
  Variant rep = RepositoryVariable(repository);
  Variant where(location);
  Variant menu(menu_name);
  // These arguments refer to the locals above, which must live until the invocation returns.
  Variant args[] = {Variant::ByRef(rep), Variant::ByRef(where), Variant::ByRef(menu)};
  return com::InvokeByName(object_, u"Kiv_GetMenuItems", InvokeKind::kMethod, args, result);
}

Status AddIn::MenuClick(const com::Ref<host::IRepository>& repository, const Text& location,
                        const Text& menu_name, const Text& item_name) const {
  Variant rep = RepositoryVariable(repository);
  Variant where(location);
  Variant args[] = {Variant::ByRef(rep), Variant::ByRef(where), Variant(menu_name),
                    Variant(item_name)};
  return com::InvokeByName(object_, u"Kiv_MenuClick", InvokeKind::kMethod, args);
}

std::vector<MenuEntry> AddIn::Menu(const com::Ref<host::IRepository>& repository,
                                   const Text& location, const FailureSink& failed) const {
  std::vector<Text> path;
  return MenuBuilder(*this, repository, location, failed).Build(Text(u""), path);
}

bool AddIn::ConnectReporting(const com::Ref<host::IRepository>& repository,
                             const FailureSink& failed) const {
  Variant result;
  const Status s = Connect(repository, &result);
  if (!s.ok() && failed) failed({class_name_, "Kiv_Connect", s});
  return s.ok();
}

bool AddIn::Click(const com::Ref<host::IRepository>& repository, const Text& location,
                  const MenuEntry& entry, const FailureSink& failed) const {
  // entry.menu is the name Build asked with when it received this entry, empty for the top menu.
  const Status s = MenuClick(repository, location, entry.menu, entry.text);
  if (!s.ok() && failed) failed({class_name_, "Kiv_MenuClick", s});
  return s.ok();
}

// A single text counts as a list of one, and empty texts are skipped. A bad element ends the
// reading with the earlier texts still in *texts; Build returns on that failure without using
// them.
Status MenuTexts(const Variant& answer, std::vector<Text>* texts) {
  texts->clear();
  const Variant& value = answer.Deref();
  if (value.type() == com::VarType::kText) {
    if (!value.text().empty()) texts->push_back(value.text());
    return Status::Ok();
  }
  if (value.type() != com::VarType::kArray) {
    return Status::TypeMismatch(std::string("the menu answer is a ") +
                                com::VarTypeName(value.type()) + ", not a text or an array");
  }
  const com::SafeArray& array = value.array();
  if (array.dims() != 1) {
    return Status::TypeMismatch("the menu answer is an array of " + std::to_string(array.dims()) +
                                " dimensions, not a list");
  }
  // Indexes follow the array's own bounds: with bounds 1 to 3, elements 1, 2 and 3 are read, and
  // an error names that index.
  for (int32_t i = array.bound(0).lower; i <= array.bound(0).upper; ++i) {
    const Variant* element = nullptr;
    COM_RETURN_IF_ERROR(array.At(std::span<const int32_t>(&i, 1), &element));
    const Variant& e = element->Deref();
    if (e.type() != com::VarType::kText) {
      return Status::TypeMismatch("menu entry " + std::to_string(i) + " is a " +
                                  com::VarTypeName(e.type()) + ", not a text");
    }
    if (!e.text().empty()) texts->push_back(e.text());
  }
  return Status::Ok();
}

AddIns AddIns::Load(const com::Registry& registry, const FailureSink& failed) {
  AddIns loaded;
  // listed_ keeps the names of add-ins that cannot be created, which never reach addins_.
  loaded.listed_ = registry.AddIns(kHostName);
  for (const std::string& name : loaded.listed_) {
    AddIn addin;
    const Status s = AddIn::Create(name, &addin);
    if (!s.ok()) {
      if (failed) failed({name, "create", s});
      continue;
    }
    if (const com::ClassRegistration* served = registry.FindClass(name)) {
      addin.library_ = served->library;
      for (const auto& [typelib, registration] : registry.typelibs()) {
        // The loop does not stop at a match, so the last type library naming this library supplies
        // the version.
        if (registration.library == served->library) addin.version_ = registration.version;
      }
    }
    loaded.addins_.push_back(std::move(addin));
  }
  return loaded;
}

Status AddIns::LoadDefault(const FailureSink& failed, AddIns* out) {
  com::Registry registry;
  // An unreadable registry returns before *out is touched, whereas an add-in that cannot be
  // created is just reported and the result is still Ok.
  COM_RETURN_IF_ERROR(com::Registry::Load(com::Registry::DefaultPath(), &registry));
  *out = Load(registry, failed);
  return Status::Ok();
}

void AddIns::ConnectAll(const com::Ref<host::IRepository>& repository,
                        const FailureSink& failed) const {
  // The returned bool is dropped so that a failing add-in does not keep later ones from being
  // connected.
  for (const AddIn& addin : addins_) addin.ConnectReporting(repository, failed);
}

// Searches depth first and returns the first leaf with this text; a submenu's own text never
// matches. The pointer leads into menu, so it is good while that tree stays unchanged.
const MenuEntry* FindEntry(const std::vector<MenuEntry>& menu, const Text& text) {
  for (const MenuEntry& entry : menu) {
    if (entry.submenu()) {
      if (const MenuEntry* found = FindEntry(entry.entries, text)) return found;
    } else if (entry.text == text) {
      return &entry;
    }
  }
  return nullptr;
}

// Appends without clearing, since the recursion gathers every level into the same list.
void LeafTexts(const std::vector<MenuEntry>& menu, std::vector<Text>* texts) {
  for (const MenuEntry& entry : menu) {
    if (entry.submenu()) {
      LeafTexts(entry.entries, texts);
    } else {
      texts->push_back(entry.text);
    }
  }
}

}  // namespace kiv::addins
