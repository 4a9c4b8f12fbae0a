#include "kiv/store/server_name.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "kiv/store/libpq_on_demand.h"

namespace kiv::store {
namespace {

constexpr std::string_view kRepository = "repository";

const char kWherePasswordsGo[] =
    "a password never goes into a repository's name, where shell histories and process lists "
    "keep it: put it in ~/.pgpass (or the file PGPASSFILE names), in PGPASSWORD, or in a "
    "service of the service file (PGSERVICEFILE), and leave it out of the name";

// The keywords libpq knows, from the library itself, and ours; only asked
// once libpq is loaded.
const std::set<std::string, std::less<>>& Keywords() {
  static const std::set<std::string, std::less<>> keywords = [] {
    std::set<std::string, std::less<>> all = {std::string(kRepository)};
    if (PQconninfoOption* options = PQconndefaults()) {
      for (PQconninfoOption* o = options; o->keyword; ++o) all.insert(o->keyword);
      PQconninfoFree(options);
    }
    return all;
  }();
  return keywords;
}

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view Scheme(std::string_view name) {
  for (std::string_view scheme : {"postgresql://", "postgres://"}) {
    if (name.starts_with(scheme)) return scheme;
  }
  return {};
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsKeywordCharacter(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }

// Whether `key` names a password parameter, however it is spelled: libpq
// takes "password" alone, but a name that spells it in capitals is meant as
// one all the same, and its value is not to be shown either.
bool IsPasswordKey(std::string_view key) {
  constexpr std::string_view kPassword = "password";
  if (key.size() != kPassword.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(key[i])) != kPassword[i]) return false;
  }
  return true;
}

bool PercentDecode(std::string_view text, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size() || HexDigit(text[i + 1]) < 0 || HexDigit(text[i + 2]) < 0) {
      return false;
    }
    out->push_back(static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2])));
    i += 2;
  }
  return true;
}

// One keyword = value of the key/value form, where it stands in the text.
struct Setting {
  std::string keyword;
  std::string value;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Splits libpq's key/value form as libpq does: blanks between settings and
// around "=", values quoted with '...' or bare, a backslash escaping the
// character after it.
bool SplitSettings(std::string_view text, std::vector<Setting>* settings) {
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i == text.size()) return true;
    Setting s;
    s.begin = i;
    while (i < text.size() && text[i] != '=' && !IsSpace(text[i])) s.keyword.push_back(text[i++]);
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i == text.size() || text[i] != '=' || s.keyword.empty()) return false;
    ++i;
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i < text.size() && text[i] == '\'') {
      ++i;
      bool closed = false;
      while (i < text.size()) {
        if (text[i] == '\\' && i + 1 < text.size()) {
          s.value.push_back(text[i + 1]);
          i += 2;
        } else if (text[i] == '\'') {
          ++i;
          closed = true;
          break;
        } else {
          s.value.push_back(text[i++]);
        }
      }
      if (!closed) return false;
    } else {
      while (i < text.size() && !IsSpace(text[i])) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        s.value.push_back(text[i++]);
      }
    }
    s.end = i;
    settings->push_back(std::move(s));
  }
}

com::Status Refused(const std::string& why) {
  return com::Status::InvalidArgument("a PostgreSQL connection: " + why);
}

com::Status NoRepository(std::string_view form) {
  return Refused("names no repository: add " + std::string(form) +
                 " (one database holds many repositories, each by its name)");
}

// Whether libpq's own reading of `conninfo` finds a password, or cannot
// read it (then *error says why, unless that might repeat a password).
bool HoldsPassword(const std::string& conninfo, std::string* error) {
  char* message = nullptr;
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
      PQconninfoParse(conninfo.c_str(), &message), &PQconninfoFree);
  if (!options) {
    *error = message ? message : "libpq cannot read it";
    PQfreemem(message);
    while (!error->empty() && IsSpace(error->back())) error->pop_back();
    return false;
  }
  for (PQconninfoOption* o = options.get(); o->keyword; ++o) {
    if (std::string_view(o->keyword) == "password" && o->val && *o->val) return true;
  }
  return false;
}

// The first keyword of `name` when it begins as libpq's key=value form does
// ("keyword =", blanks allowed around "="); nullopt otherwise.
std::optional<std::string_view> FirstKeyword(std::string_view name) {
  std::size_t end = 0;
  while (end < name.size() && name[end] != '=' && !IsSpace(name[end])) ++end;
  std::size_t after = end;
  while (after < name.size() && IsSpace(name[after])) ++after;
  if (after == name.size() || name[after] != '=') return std::nullopt;
  return name.substr(0, end);
}

// What every form of server name must give: a repository's name, and a
// connection libpq reads without a password in it.
com::Status Finish(std::string rest, std::string repository, ServerName* out) {
  if (repository.empty()) return Refused("names an empty repository");
  for (unsigned char c : repository) {
    if (c < 0x20 || c == 0x7F) return Refused("the repository's name holds a control character");
  }
  std::string error;
  if (HoldsPassword(rest, &error)) return Refused(kWherePasswordsGo);
  if (!error.empty()) {
    // libpq quotes parts of what it cannot read; none of it is a password,
    // which was looked for above.
    return Refused("libpq cannot read it: " + error);
  }
  out->conninfo = std::move(rest);
  out->repository = std::move(repository);
  return com::Status::Ok();
}

com::Status ParseUri(const std::string& name, std::string_view scheme, ServerName* out) {
  std::string repository;
  bool named = false;
  // The query string is all after the first "?": "?" stands nowhere else
  // in a URI unescaped.
  const std::size_t query = name.find('?');
  std::string rest = name.substr(0, query);
  // user:password@ before the host.
  const std::string_view authority =
      std::string_view(rest).substr(scheme.size(), rest.find('/', scheme.size()) - scheme.size());
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos) {
    return Refused(kWherePasswordsGo);
  }
  std::string kept;
  if (query != std::string::npos) {
    std::string_view params = std::string_view(name).substr(query + 1);
    while (!params.empty()) {
      const std::size_t amp = params.find('&');
      const std::string_view param = params.substr(0, amp);
      params = amp == std::string_view::npos ? std::string_view() : params.substr(amp + 1);
      const std::size_t eq = param.find('=');
      // libpq decodes a key as it decodes a value: "pass%77ord" is the
      // password's.
      std::string key;
      if (!PercentDecode(param.substr(0, eq), &key)) key = param.substr(0, eq);
      if (IsPasswordKey(key)) return Refused(kWherePasswordsGo);
      if (key == kRepository) {
        if (named) return Refused("names the repository twice");
        named = true;
        if (eq == std::string_view::npos || !PercentDecode(param.substr(eq + 1), &repository)) {
          return Refused("the repository's name is not percent-encoded as a URI needs");
        }
        continue;
      }
      if (!param.empty()) kept += (kept.empty() ? "" : "&") + std::string(param);
    }
  }
  if (!kept.empty()) rest += "?" + kept;
  if (!named) return NoRepository("?repository=NAME to the URI");
  return Finish(std::move(rest), std::move(repository), out);
}

com::Status ParseKeyValue(const std::string& name, ServerName* out) {
  std::vector<Setting> settings;
  if (!SplitSettings(name, &settings)) {
    // Not repeated: what cannot be split might hold a password.
    return Refused("not in libpq's key=value form (keyword = value, separated by blanks, "
                   "values with blanks in single quotes)");
  }
  std::string rest;
  std::string repository;
  bool named = false;
  std::size_t copied = 0;
  for (const Setting& s : settings) {
    if (IsPasswordKey(s.keyword)) return Refused(kWherePasswordsGo);
    if (s.keyword != kRepository) continue;
    if (named) return Refused("names the repository twice");
    named = true;
    repository = s.value;
    rest += name.substr(copied, s.begin - copied);
    copied = s.end;
  }
  rest += name.substr(copied);
  if (!named) return NoRepository("repository=NAME");
  return Finish(std::move(rest), std::move(repository), out);
}

}  // namespace

com::Status ReadServerName(const std::string& name, ServerNameForm* form, ServerName* out) {
  *form = ServerNameForm::kNone;
  *out = {};
  if (const std::string_view scheme = Scheme(name); !scheme.empty()) {
    *form = ServerNameForm::kUri;
    COM_RETURN_IF_ERROR(OpenLibpq());
    return ParseUri(name, scheme, out);
  }
  const std::optional<std::string_view> keyword = FirstKeyword(name);
  if (!keyword) return com::Status::Ok();
  if (com::Status s = OpenLibpq(); !s.ok()) {
    // Which keywords there are only libpq knows. Without it, a name that
    // begins as one would (a lowercase word and "=") is taken for a
    // server's and refused, never written as a file of that name.
    if (keyword->empty() || !std::all_of(keyword->begin(), keyword->end(), IsKeywordCharacter)) {
      return com::Status::Ok();
    }
    *form = ServerNameForm::kKeyValue;
    return com::Status::LibraryMissing(
        s.detail() +
        "; a name in libpq's key=value form (keyword=value ...) names a server's repository: a "
        "file of such a name is named with its folder in front (./NAME)");
  }
  if (!Keywords().count(*keyword)) return com::Status::Ok();
  *form = ServerNameForm::kKeyValue;
  return ParseKeyValue(name, out);
}

}  // namespace kiv::store
