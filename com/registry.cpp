/*
 * Keeps the registry as a JSON file of classes, type libraries and add-ins per host. Load parses
 * and checks the file into lookup maps and keeps the parsed document beside them; Serialize lays
 * the maps back over a copy of that document, so fields this code does not know survive a rewrite.
 * The set and remove methods touch only the maps, and nothing reaches the disk before Save. Update
 * ties these together under a file lock, so changes to a shared registry belong there rather than
 * in a bare Load and Save.
 */
#include "com/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <nlohmann/json.hpp>

#include "com/atomic_file.h"
#include "com/write_target.h"

namespace com {
namespace {

using nlohmann::json;

constexpr int kFormat = 1;
// Far deeper than any registry's entries (three levels) and their fields.
constexpr int kMaxNesting = 64;

Status Invalid(const std::string& path, const std::string& what) {
  return Status::InvalidData("registry " + path + ": " + what);
}

// Call it before anything else that may set errno, close() included.
std::string ErrnoText() { return std::strerror(errno); }

// A missing field arrives here as a JSON null and so fails as not a text.
Status ReadGuid(const json& node, const std::string& path, const std::string& where, Guid* out) {
  if (!node.is_string()) return Invalid(path, where + " is not a text");
  std::optional<Guid> guid = Guid::TryParse(node.get<std::string>());
  if (!guid) return Invalid(path, where + " is not an identifier: " + node.get<std::string>());
  *out = *guid;
  return Status::Ok();
}

Status ReadLibrary(const json& entry, const std::string& path, const std::string& where,
                   std::string* out) {
  if (!entry.contains("library") || !entry["library"].is_string()) {
    return Invalid(path, where + ".library is missing or not a text");
  }
  *out = entry["library"].get<std::string>();
  return Status::Ok();
}

// Sets `entry` to what this registry owns of it, keeping its other fields;
// an entry that served another library is replaced whole.
void MergeEntry(json* entry, const char* id_field, const std::string& id, const std::string& library) {
  // The tests run in this order because the look-up by key needs an object that has the field. A
  // newly inserted entry is null, fails the first test and starts as an empty object.
  if (!entry->is_object() || !entry->contains("library") || (*entry)["library"] != library) {
    *entry = json::object();
  }
  (*entry)[id_field] = id;
  (*entry)["library"] = library;
}

}  // namespace

// The file as it was parsed, unknown fields included; Serialize starts from it.
struct Registry::Document {
  json root;
};

std::string Registry::DefaultPath() {
  // A variable that is set but empty counts as unset, here and for HOME below.
  if (const char* explicit_path = std::getenv("KIV_REGISTRY"); explicit_path && *explicit_path) {
    return explicit_path;
  }
  std::string base;
  // A relative XDG_CONFIG_HOME is passed over. With HOME=/home/u and neither other variable set,
  // the result is /home/u/.config/kiv/registry.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    base = ".config";
  }
  return base + "/kiv/registry";
}

// A missing file gives an empty registry and Ok. After a failure *out may already hold the entries
// read before the faulty one, so use it only when the status is ok.
Status Registry::Load(const std::string& path, Registry* out) {
  *out = Registry();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Status::Ok();
    return Status::IoError("registry " + path + ": " + ErrnoText());
  }
  std::string contents;
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string why = ErrnoText();
      ::close(fd);
      return Status::IoError("registry " + path + ": " + why);
    }
    if (n == 0) break;
    contents.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Nesting is bounded while parsing: a deeper document is no registry, and
  // copying or printing one would recurse as deep as it nests.
  bool too_deep = false;
  // Once set, too_deep stays set and every later event is refused. It is tested before
  // is_discarded() below, so that a document refused for its depth is not reported as invalid
  // JSON.
  const json::parser_callback_t depth_check = [&](int depth, json::parse_event_t, json&) {
    too_deep = too_deep || depth > kMaxNesting;
    return !too_deep;
  };
  const json root = json::parse(contents, depth_check, /*allow_exceptions=*/false);
  if (too_deep) return Invalid(path, "nested deeper than " + std::to_string(kMaxNesting) + " levels");
  if (root.is_discarded()) return Invalid(path, "not valid JSON");
  if (!root.is_object()) return Invalid(path, "not a JSON object");
  if (const auto format = root.find("format"); format != root.end()) {
    const bool whole = format->is_number_integer();
    // The parser stores 1 as unsigned and -1 as signed, so each is read as its own type. 0, -1 and
    // 1.5 are refused here, 1 passes, and 2 goes on to be refused as newer. Past this check the
    // value is positive, so reading it as uint64_t cannot wrap.
    const bool positive = format->is_number_unsigned() ? format->get<uint64_t>() > 0
                                                       : whole && format->get<int64_t>() > 0;
    if (!whole || !positive) {
      return Invalid(path, "format " + format->dump() +
                               " is not a registry format (a whole number from 1)");
    }
    if (format->get<uint64_t>() > uint64_t{kFormat}) {
      return Invalid(path, "format " + format->dump() + " is newer than this program reads (" +
                               std::to_string(kFormat) + ")");
    }
  }
  // An absent section counts as empty. The key is tested first because look-up in a const document
  // requires it to exist.
  const auto section = [&](const char* name, json* node) -> Status {
    if (!root.contains(name)) {
      *node = json::object();
      return Status::Ok();
    }
    if (!root[name].is_object()) return Invalid(path, std::string(name) + " is not an object");
    *node = root[name];
    return Status::Ok();
  };
  json classes, typelibs, hosts;
  COM_RETURN_IF_ERROR(section("classes", &classes));
  COM_RETURN_IF_ERROR(section("typelibs", &typelibs));
  COM_RETURN_IF_ERROR(section("hosts", &hosts));
  for (const auto& [name, entry] : classes.items()) {
    const std::string where = "classes." + name;
    if (!entry.is_object()) return Invalid(path, where + " is not an object");
    ClassRegistration r;
    COM_RETURN_IF_ERROR(ReadGuid(entry.value("clsid", json()), path, where + ".clsid", &r.clsid));
    COM_RETURN_IF_ERROR(ReadLibrary(entry, path, where, &r.library));
    out->classes_[name] = std::move(r);
  }
  for (const auto& [name, entry] : typelibs.items()) {
    const std::string where = "typelibs." + name;
    if (!entry.is_object()) return Invalid(path, where + " is not an object");
    TypeLibRegistration r;
    COM_RETURN_IF_ERROR(ReadGuid(entry.value("id", json()), path, where + ".id", &r.id));
    COM_RETURN_IF_ERROR(ReadLibrary(entry, path, where, &r.library));
    // Optional, and only shown: a version that is not a text is no version.
    if (entry.contains("version") && entry["version"].is_string()) {
      r.version = entry["version"].get<std::string>();
    }
    out->typelibs_[name] = std::move(r);
  }
  for (const auto& [host, entry] : hosts.items()) {
    const std::string where = "hosts." + host + ".addins";
    if (!entry.is_object() || !entry.contains("addins") || !entry["addins"].is_array()) {
      return Invalid(path, where + " is missing or not a list");
    }
    // Creates the host's list even when the file's is empty, which makes Serialize keep that host.
    std::vector<std::string>& list = out->addins_[host];
    for (const json& name : entry["addins"]) {
      if (!name.is_string()) return Invalid(path, where + " holds something not a text");
      list.push_back(name.get<std::string>());
    }
  }
  out->document_ = std::make_shared<const Document>(Document{root});
  return Status::Ok();
}

// In each section, entries no longer in the maps are erased first and the remaining ones merged in
// place. The json type keeps its keys sorted, so equal content gives equal text; Update relies on
// this to detect a change.
std::string Registry::Serialize() const {
  json root = document_ ? document_->root : json::object();
  root["format"] = kFormat;
  const auto section = [&](const char* name) -> json& {
    json& node = root[name];
    if (!node.is_object()) node = json::object();
    return node;
  };
  json& classes = section("classes");
  for (auto it = classes.begin(); it != classes.end();) {
    // erase() returns the next valid iterator; advancing the erased one would be undefined.
    it = classes_.count(it.key()) ? std::next(it) : classes.erase(it);
  }
  for (const auto& [name, r] : classes_) {
    MergeEntry(&classes[name], "clsid", r.clsid.ToString(), r.library);
  }
  json& typelibs = section("typelibs");
  for (auto it = typelibs.begin(); it != typelibs.end();) {
    it = typelibs_.count(it.key()) ? std::next(it) : typelibs.erase(it);
  }
  for (const auto& [name, r] : typelibs_) {
    json& entry = typelibs[name];
    MergeEntry(&entry, "id", r.id.ToString(), r.library);
    // With an empty version the entry keeps the field it had, such as one Load ignored for not
    // being a text.
    if (!r.version.empty()) entry["version"] = r.version;
  }
  // A host whose last add-in went keeps its entry only for fields of its own.
  json& hosts = section("hosts");
  for (auto it = hosts.begin(); it != hosts.end();) {
    // Load insists on "addins", so a size of 1 means that field alone. A host with "addins" and
    // one other field has size 2 and stays.
    if (addins_.count(it.key()) || it.value().size() > 1) {
      ++it;
    } else {
      it = hosts.erase(it);
    }
  }
  for (auto& [host, entry] : hosts.items()) {
    const auto listed = addins_.find(host);
    // Load refuses a host without a list, so a kept host gets an empty one.
    entry["addins"] = listed == addins_.end() ? json::array() : json(listed->second);
  }
  // Adds the hosts that the document did not have yet.
  for (const auto& [host, list] : addins_) hosts[host]["addins"] = list;
  return root.dump(2) + "\n";
}

// Takes no lock itself. A failure to create the folder is not reported separately; the status
// comes from the write.
Status Registry::Save(const std::string& path) const {
  const std::string text = Serialize();
  std::error_code ec;
  const std::filesystem::path target(path);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  Status written = WriteFileAtomically(path, text);
  if (!written.ok()) return Status::IoError("registry " + std::string(written.detail()));
  return Status::Ok();
}

// When the file does not exist, `change` may run twice, first on an empty registry and then on the
// loaded one, so it must bear being repeated. Its failure is returned and nothing is saved.
Status Registry::Update(const std::string& path, const std::function<Status(Registry&)>& change) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    // Tried on the empty registry first: a change that adds nothing (an
    // unregister, say) must not leave a registry, a lock or a folder behind.
    Registry empty;
    const std::string before = empty.Serialize();
    COM_RETURN_IF_ERROR(change(empty));
    if (empty.Serialize() == before) return Status::Ok();
  }
  std::error_code ec;
  const std::filesystem::path target(path);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  // Beside the file the registry's links lead to, so that every name of it
  // takes the same lock.
  WriteTarget end;
  if (Status s = FindWriteTarget(path, &end); !s.ok()) {
    return Status::IoError("registry " + std::string(s.detail()));
  }
  if (end.kind == WriteTarget::Kind::kOther || end.kind == WriteTarget::Kind::kFolder) {
    return Status::InvalidArgument("registry " + path + ": " + DescribeFileType(end.type) +
                                   ", not a file; it is left as it is");
  }
  const std::string lock_path = end.path + ".lock";
  const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // Failures name the registry, as its user knows it, not the lock beside it.
  if (lock < 0) return Status::IoError("registry " + path + ": cannot lock it for writing: " + ErrnoText());
  // Waits until any other holder lets go; a signal only restarts the wait.
  while (::flock(lock, LOCK_EX) != 0) {
    if (errno != EINTR) {
      const std::string why = ErrnoText();
      ::close(lock);
      return Status::IoError("registry " + path + ": cannot lock it for writing: " + why);
    }
  }
  Registry registry;
  // Loaded only once the lock is held, so that another Update cannot write between this read and
  // the save and have its change lost.
  Status s = Load(path, &registry);
  const std::string before = s.ok() ? registry.Serialize() : std::string();
  if (s.ok()) s = change(registry);
  // Both sides are serialized forms, so a file that differs only in its layout is not rewritten.
  if (s.ok() && registry.Serialize() != before) s = registry.Save(path);
  ::close(lock);  // releases the lock
  return s;
}

// The result points into this registry, so it must not be used after the entry is removed or the
// registry is gone.
const ClassRegistration* Registry::FindClass(std::string_view name) const {
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : &it->second;
}

// Searches every class; if several names share the identifier, the first in the map's order is
// returned, and an empty text if none has it.
std::string Registry::ClassName(const Guid& clsid) const {
  for (const auto& [name, r] : classes_) {
    if (r.clsid == clsid) return name;
  }
  return "";
}

void Registry::SetClass(const std::string& name, ClassRegistration registration) {
  classes_[name] = std::move(registration);
}

bool Registry::RemoveClass(std::string_view name) {
  auto it = classes_.find(name);
  if (it == classes_.end()) return false;
  classes_.erase(it);
  return true;
}

const TypeLibRegistration* Registry::FindTypeLib(std::string_view name) const {
  auto it = typelibs_.find(name);
  return it == typelibs_.end() ? nullptr : &it->second;
}

// Replaces the whole registration under that name, version included.
void Registry::SetTypeLib(const std::string& name, TypeLibRegistration registration) {
  typelibs_[name] = std::move(registration);
}

bool Registry::RemoveTypeLib(std::string_view name) {
  auto it = typelibs_.find(name);
  if (it == typelibs_.end()) return false;
  typelibs_.erase(it);
  return true;
}

std::vector<std::string> Registry::AddIns(std::string_view host) const {
  auto it = addins_.find(host);
  return it == addins_.end() ? std::vector<std::string>() : it->second;
}

// Keeps the order of adding; a name already listed keeps its place.
void Registry::AddAddIn(const std::string& host, const std::string& class_name) {
  std::vector<std::string>& list = addins_[host];
  for (const std::string& existing : list) {
    if (existing == class_name) return;
  }
  list.push_back(class_name);
}

bool Registry::RemoveAddIn(std::string_view host, std::string_view class_name) {
  auto it = addins_.find(host);
  if (it == addins_.end()) return false;
  std::vector<std::string>& list = it->second;
  for (auto entry = list.begin(); entry != list.end(); ++entry) {
    if (*entry == class_name) {
      list.erase(entry);
      // Dropping the emptied list lets Serialize drop the host too. `list` refers into the erased
      // element, so nothing may use it afterwards.
      if (list.empty()) addins_.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace com
