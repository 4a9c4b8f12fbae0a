#include "kiv/store/run_writer.h"

#include <zlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "com/text.h"
#include "com/utf8.h"

namespace kiv::store {
namespace {

uint64_t Crc(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes lengths as uInt: long texts go in pieces.
  while (!bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
    bytes.remove_prefix(n);
  }
  return crc;
}

uint64_t Adler(std::string_view bytes) {
  uLong a = adler32(0L, Z_NULL, 0);
  while (!bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
    a = adler32(a, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
    bytes.remove_prefix(n);
  }
  return a;
}

// A positive 62-bit number, so that both stores keep it as an integer.
int64_t Digest(std::string_view bytes, uint64_t salt) {
  const uint64_t mixed = (Crc(bytes) << 30) ^ Adler(bytes) ^ (salt * 0x9E3779B97F4A7C15ull);
  return static_cast<int64_t>(mixed & ((uint64_t{1} << 62) - 1));
}

void PutNumber(std::string* key, int64_t n) {
  for (int b = 0; b < 8; ++b) key->push_back(static_cast<char>((static_cast<uint64_t>(n) >> (8 * b)) & 0xFF));
}

int64_t DetailDigest(const DetailRow& row) {
  std::string key;
  PutNumber(&key, row.file);
  PutNumber(&key, row.line ? *row.line : INT64_MIN);
  PutNumber(&key, row.system_out);
  PutNumber(&key, row.system_err);
  for (const MessageRow& m : row.messages) {
    PutNumber(&key, m.element);
    PutNumber(&key, m.type);
    PutNumber(&key, m.message);
    PutNumber(&key, m.trace);
  }
  return Digest(key, 7);
}

bool IsAfter(int64_t time_a, int64_t run_a, int64_t time_b, int64_t run_b) {
  return time_a != time_b ? time_a > time_b : run_a > run_b;
}

}  // namespace

int64_t TextDigest(const LongText& text) { return TextDigest(text.text, text.cut); }

int64_t TextDigest(std::string_view text, int64_t cut) {
  return Digest(text, static_cast<uint64_t>(cut) + 1);
}

std::string GroupPathOf(const Contents& contents, int32_t g) {
  std::vector<int32_t> chain;
  for (int32_t at = g; at >= 0; at = contents.group(at).parent) chain.push_back(at);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty()) path.push_back('/');
    path += contents.group(*it).name.ToUtf8();
  }
  return AsHistoryText(std::move(path));
}

com::Status RecordRun(RunTables& tables, const Contents& contents, const NewRun& run,
                      const WrittenIds& ids, int64_t* number) {
  RunCounters counters;
  COM_RETURN_IF_ERROR(tables.Counters(&counters));
  const int64_t r = counters.last_run + 1;
  *number = r;
  // A run at or after the latest one, the usual case, moves every state on;
  // one before it (a backfill) joins the history in the middle.
  const bool latest =
      counters.latest_run == 0 || IsAfter(run.time, r, counters.latest_time, counters.latest_run);
  const std::size_t n = run.size();

  // The group of each item, and the path of each group a result lies in
  // and of those above it.
  std::vector<int32_t> item_group(static_cast<std::size_t>(contents.item_count()), -1);
  for (int32_t g = 0; g < contents.group_count(); ++g) {
    for (int32_t i : contents.group(g).items) item_group[static_cast<std::size_t>(i)] = g;
  }
  std::vector<int64_t> scope_of_group(static_cast<std::size_t>(contents.group_count()), 0);
  std::vector<std::string> paths;  // of the scopes wanted
  std::vector<int32_t> wanted_at(static_cast<std::size_t>(contents.group_count()), -1);  // its index in paths
  std::vector<int32_t> wanted;  // the groups, in the order of paths less the first
  paths.emplace_back();  // the whole repository
  for (std::size_t k = 0; k < n; ++k) {
    for (int32_t g = item_group[static_cast<std::size_t>(run.item[k])]; g >= 0; g = contents.group(g).parent) {
      if (wanted_at[static_cast<std::size_t>(g)] >= 0) break;
      wanted_at[static_cast<std::size_t>(g)] = static_cast<int32_t>(paths.size());
      wanted.push_back(g);
      paths.push_back(GroupPathOf(contents, g));
    }
  }
  std::vector<std::pair<std::string, int64_t>> scopes_found;
  COM_RETURN_IF_ERROR(tables.ScopesByPath(paths, &scopes_found));
  std::unordered_map<std::string, int64_t> scope_ids(scopes_found.begin(), scopes_found.end());
  std::vector<std::pair<int64_t, std::string>> new_scopes;
  for (const std::string& path : paths) {
    if (scope_ids.count(path)) continue;
    const int64_t id = ++counters.scopes;
    scope_ids.emplace(path, id);
    new_scopes.push_back({id, path});
  }
  COM_RETURN_IF_ERROR(tables.InsertScopes(new_scopes));
  const int64_t root_scope = scope_ids.at("");
  for (int32_t g : wanted) {
    scope_of_group[static_cast<std::size_t>(g)] = scope_ids.at(paths[static_cast<std::size_t>(wanted_at[static_cast<std::size_t>(g)])]);
  }
  scope_ids.clear();
  const auto group_of = [&](std::size_t k) { return item_group[static_cast<std::size_t>(run.item[k])]; };
  const auto scope_of = [&](std::size_t k) { return scope_of_group[static_cast<std::size_t>(group_of(k))]; };
  const auto item_id = [&](std::size_t k) { return ids.item[static_cast<std::size_t>(run.item[k])]; };
  // A result's item's name as the history keeps it; `scratch` holds it.
  const auto name_of = [&](std::size_t k, std::string* scratch) -> std::string_view {
    std::string raw;
    const std::string_view name = contents.item_name(run.item[k], &raw);
    if (IsHistoryText(name)) {
      if (name.data() == raw.data()) {
        *scratch = std::move(raw);
        return *scratch;
      }
      return name;
    }
    *scratch = AsHistoryText(std::string(name));
    return *scratch;
  };

  // The test of each result: the one its item has, else the one of its
  // path, else a new one. Only a repository with tests is asked.
  std::vector<int64_t> case_of(n, 0);
  std::vector<CaseState> found;  // the tests there that this run names
  // The place in `found` of each result's test, -1 for none; a repository
  // without tests needs none of it.
  std::vector<int32_t> found_of;
  const auto found_at = [&](std::size_t k) { return found_of.empty() ? -1 : found_of[k]; };
  if (counters.cases > 0) {
    found_of.assign(n, -1);
    std::vector<int64_t> items(n);
    int64_t most_item = 0;
    for (std::size_t k = 0; k < n; ++k) {
      items[k] = item_id(k);
      most_item = std::max(most_item, items[k] + 1);
    }
    // Room for a test per result at once: grown by doubling, the states of
    // 10^6 tests (48 MB) would pass through 75 MB.
    found.reserve(n);
    COM_RETURN_IF_ERROR(tables.CasesOfItems(items, most_item, &found));
    items = {};
    // The test of each item, by the item's id where ids are dense enough
    // (a repository's are: numbered from 1), else by search.
    const bool dense = static_cast<uint64_t>(most_item) <= 4 * static_cast<uint64_t>(n + found.size()) + 1024;
    std::vector<int32_t> by_item_id(dense ? static_cast<std::size_t>(most_item) : 0, -1);
    std::unordered_map<int64_t, int32_t> by_item;
    for (std::size_t f = 0; f < found.size(); ++f) {
      const int64_t item = found[f].item;
      if (dense) {
        if (item >= 0 && item < most_item && by_item_id[static_cast<std::size_t>(item)] < 0) {
          by_item_id[static_cast<std::size_t>(item)] = static_cast<int32_t>(f);
        }
      } else {
        by_item.emplace(item, static_cast<int32_t>(f));
      }
    }
    const auto case_of_item = [&](int64_t item) -> int32_t {
      if (dense) return item >= 0 && item < most_item ? by_item_id[static_cast<std::size_t>(item)] : -1;
      const auto it = by_item.find(item);
      return it == by_item.end() ? -1 : it->second;
    };
    std::vector<std::pair<int64_t, std::string>> keys;
    std::vector<std::size_t> unresolved;
    std::string scratch;
    for (std::size_t k = 0; k < n; ++k) {
      if (const int32_t f = case_of_item(item_id(k)); f >= 0) {
        found_of[k] = f;
        case_of[k] = found[static_cast<std::size_t>(f)].id;
      } else {
        keys.push_back({scope_of(k), std::string(name_of(k, &scratch))});
        unresolved.push_back(k);
      }
    }
    std::vector<CaseRow> named;
    COM_RETURN_IF_ERROR(tables.CasesByName(keys, &named));
    std::map<std::pair<int64_t, std::string>, int32_t> by_name;
    for (CaseRow& c : named) {
      by_name.emplace(std::pair{c.scope, std::move(c.name)}, static_cast<int32_t>(found.size()));
      found.push_back(c.state);
    }
    for (std::size_t u = 0; u < unresolved.size(); ++u) {
      if (auto it = by_name.find(keys[u]); it != by_name.end()) {
        found_of[unresolved[u]] = it->second;
        case_of[unresolved[u]] = found[static_cast<std::size_t>(it->second)].id;
      }
    }
  }
  // The rest are new: one test per path, two results of one path (sibling
  // items of one name, in a file edited by hand) being one test's.
  std::vector<uint32_t> fresh;  // the first result of each new test
  const int64_t first_new = counters.cases + 1;  // new tests are numbered on from here
  {
    // By a 32-bit hash of the path: paths of one hash are compared.
    std::vector<std::pair<uint32_t, uint32_t>> keyed;
    std::string a, b;
    for (std::size_t k = 0; k < n; ++k) {
      if (case_of[k] != 0) continue;
      const std::string_view name = name_of(k, &a);
      const uint64_t h = std::hash<std::string_view>()(name) ^ (static_cast<uint64_t>(scope_of(k)) * 0x9E3779B97F4A7C15ull);
      keyed.push_back({static_cast<uint32_t>(h ^ (h >> 32)), static_cast<uint32_t>(k)});
    }
    std::sort(keyed.begin(), keyed.end());
    // The first result of each path, kept only for the results whose hash
    // another shares (a few, where a table of n would be 4 MB at 10^6).
    std::unordered_map<uint32_t, uint32_t> first_of;
    for (std::size_t at = 0; at < keyed.size();) {
      std::size_t end = at + 1;
      while (end < keyed.size() && keyed[end].first == keyed[at].first) ++end;
      for (std::size_t x = at; end - at > 1 && x < end; ++x) {
        const uint32_t kx = keyed[x].second;
        if (first_of.count(kx)) continue;
        first_of[kx] = kx;
        for (std::size_t y = x + 1; y < end; ++y) {
          const uint32_t ky = keyed[y].second;
          if (!first_of.count(ky) && scope_of(kx) == scope_of(ky) && name_of(kx, &a) == name_of(ky, &b)) {
            first_of[ky] = std::min(kx, ky);
            first_of[kx] = std::min(first_of[kx], ky);
          }
        }
      }
      at = end;
    }
    keyed = {};
    for (std::size_t k = 0; k < n; ++k) {
      if (case_of[k] != 0) continue;
      const auto it = first_of.find(static_cast<uint32_t>(k));
      const uint32_t first = it == first_of.end() ? static_cast<uint32_t>(k) : it->second;
      if (first == k || case_of[first] == 0) {
        case_of[k] = ++counters.cases;
        fresh.push_back(static_cast<uint32_t>(k));
        if (first != k) case_of[first] = case_of[k];
      } else {
        case_of[k] = case_of[first];
      }
    }
  }

  // Texts and details, each once: the run keeps its texts once each; those
  // the store has are found by digest and content, the rest written.
  const std::size_t text_count = run.text_count();
  std::vector<int64_t> text_ids(text_count, 0);
  {
    std::vector<int64_t> digests(text_count, 0);
    for (uint32_t t = 1; t < text_count; ++t) digests[t] = TextDigest(run.text(t), run.cut(t));
    if (counters.detail_texts > 0 && text_count > 1) {
      std::vector<TextRow> stored;
      COM_RETURN_IF_ERROR(tables.TextsByDigest(std::vector<int64_t>(digests.begin() + 1, digests.end()), &stored));
      std::unordered_multimap<int64_t, const TextRow*> by_digest;
      for (const TextRow& row : stored) by_digest.emplace(row.digest, &row);
      for (uint32_t t = 1; t < text_count; ++t) {
        const auto [begin, end] = by_digest.equal_range(digests[t]);
        for (auto it = begin; it != end; ++it) {
          if (it->second->text.text == run.text(t) && it->second->text.cut == run.cut(t)) {
            text_ids[t] = it->second->id;
            break;
          }
        }
      }
    }
    std::vector<uint32_t> fresh_texts;
    for (uint32_t t = 1; t < text_count; ++t) {
      if (text_ids[t] != 0) continue;
      text_ids[t] = ++counters.detail_texts;
      fresh_texts.push_back(t);
    }
    COM_RETURN_IF_ERROR(tables.InsertTexts(fresh_texts.size(), [&](std::size_t f) {
      const uint32_t t = fresh_texts[f];
      return TextRow{text_ids[t], digests[t], {std::string(run.text(t)), run.cut(t)}};
    }));
  }
  const auto text_id = [&](uint32_t t) { return t == 0 ? 0 : text_ids[t]; };
  std::vector<DetailRow> rows(run.detail_count());
  std::vector<int64_t> digests;
  for (uint32_t d = 1; d < run.detail_count(); ++d) {
    const NewRun::DetailRef& detail = run.detail_at(d);
    DetailRow& row = rows[d];
    row.file = text_id(detail.file);
    if (detail.has_line) row.line = detail.line;
    row.system_out = text_id(detail.system_out);
    row.system_err = text_id(detail.system_err);
    for (uint32_t m = detail.first_message; m < detail.first_message + detail.messages; ++m) {
      const NewRun::MessageRef& message = run.message_at(m);
      row.messages.push_back({message.element, text_id(message.type), text_id(message.message),
                              text_id(message.trace)});
    }
    row.digest = DetailDigest(row);
    digests.push_back(row.digest);
  }
  text_ids = {};
  std::vector<DetailRow> stored;
  if (counters.details > 0) COM_RETURN_IF_ERROR(tables.DetailsByDigest(digests, &stored));
  digests = {};
  std::unordered_multimap<int64_t, const DetailRow*> known;
  for (const DetailRow& row : stored) known.emplace(row.digest, &row);
  std::vector<uint32_t> fresh_details;
  for (uint32_t d = 1; d < rows.size(); ++d) {
    DetailRow& row = rows[d];
    const auto [begin, end] = known.equal_range(row.digest);
    for (auto it = begin; it != end; ++it) {
      if (it->second->SameAs(row)) {
        row.id = it->second->id;
        break;
      }
    }
    if (row.id != 0) continue;
    row.id = ++counters.details;
    fresh_details.push_back(d);
    known.emplace(row.digest, &row);
  }
  COM_RETURN_IF_ERROR(tables.InsertDetails(fresh_details.size(), [&](std::size_t f) { return rows[fresh_details[f]]; }));
  fresh_details = {};
  known.clear();
  stored = {};

  // The results in order of test, one per test: the last of a test named
  // twice, its attempts counted. Results that are already so, one per test
  // in order of test (a first import, a run of the same tests), are their
  // own list, at no cost in memory (12 MB at 10^6).
  bool one_each = true;
  for (std::size_t k = 1; k < n && one_each; ++k) one_each = case_of[k - 1] < case_of[k];
  std::vector<std::pair<uint32_t, int32_t>> emitted;  // (result, attempts), unless one_each
  if (!one_each) {
    std::vector<uint32_t> order(n);
    for (std::size_t k = 0; k < n; ++k) order[k] = static_cast<uint32_t>(k);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return case_of[x] < case_of[y]; });
    emitted.reserve(n);
    for (std::size_t at = 0; at < n;) {
      std::size_t end = at + 1;
      int32_t attempts = run.attempts[order[at]];
      while (end < n && case_of[order[end]] == case_of[order[at]]) attempts += run.attempts[order[end++]];
      emitted.push_back({order[end - 1], attempts});
      at = end;
    }
  }
  const std::size_t emitted_count = one_each ? n : emitted.size();
  const auto emitted_at = [&](std::size_t e) -> std::pair<uint32_t, int32_t> {
    return one_each ? std::pair{static_cast<uint32_t>(e), run.attempts[e]} : emitted[e];
  };
  const auto verdict_of = [&](std::size_t k) { return VerdictOf(contents.texts()[run.status[k]]); };
  std::vector<Tally> tallies(paths.size());
  for (std::size_t e = 0; e < emitted_count; ++e) {
    const uint32_t k = emitted_at(e).first;
    Tally one;
    switch (verdict_of(k)) {
      case Verdict::kPassed: one.passed = 1; break;
      case Verdict::kFailed: one.failed = 1; break;
      case Verdict::kNotRun: one.not_run = 1; break;
      case Verdict::kOther: one.other = 1; break;
    }
    if (run.duration[k] != kNoDuration) {
      one.duration = run.duration[k];
      one.timed = 1;
    }
    tallies[0].Add(one);
    for (int32_t g = group_of(k); g >= 0; g = contents.group(g).parent) {
      tallies[static_cast<std::size_t>(wanted_at[static_cast<std::size_t>(g)])].Add(one);
    }
  }
  std::vector<TallyRow> tally_rows;
  tally_rows.push_back({root_scope, tallies[0]});
  for (int32_t g : wanted) {
    tally_rows.push_back({scope_of_group[static_cast<std::size_t>(g)],
                          tallies[static_cast<std::size_t>(wanted_at[static_cast<std::size_t>(g)])]});
  }
  std::sort(tally_rows.begin(), tally_rows.end(),
            [](const TallyRow& a, const TallyRow& b) { return a.scope < b.scope; });

  std::vector<std::string> files;
  for (const std::string& f : run.files) files.push_back(AsHistoryText(f));
  COM_RETURN_IF_ERROR(tables.InsertRun({r, run.time, run.imported, AsHistoryText(run.label), files}));
  COM_RETURN_IF_ERROR(tables.InsertResults(r, emitted_count, [&](std::size_t e) {
    const auto [k, attempts] = emitted_at(e);
    ResultRow row;
    row.case_id = case_of[k];
    row.status = ids.text[run.status[k]];
    row.kind = run.kind[k];
    row.outcome = run.outcome[k];
    if (run.duration[k] != kNoDuration) row.duration = run.duration[k];
    row.attempts = attempts;
    row.detail = run.detail[k] == 0 ? 0 : rows[run.detail[k]].id;
    return row;
  }));
  COM_RETURN_IF_ERROR(tables.InsertTallies(r, tally_rows));

  if (run.changes) {
    // Each test against its latest result before this run, read before
    // the states below move on. Only tests that were there can have one:
    // a first import of 10^6 tests holds no table of them at all.
    run.changes->assign(n, TestChange::kNew);
    std::vector<std::pair<int64_t, int64_t>> earlier;  // (case id, run)
    for (std::size_t e = 0; e < emitted_count && !found.empty(); ++e) {
      const uint32_t k = emitted_at(e).first;
      if (found_at(k) >= 0 && found[static_cast<std::size_t>(found_at(k))].latest_run != 0) {
        earlier.push_back({case_of[k], found[static_cast<std::size_t>(found_at(k))].latest_run});
      }
    }
    if (!earlier.empty()) {
      std::sort(earlier.begin(), earlier.end());
      std::vector<std::pair<int64_t, int64_t>> statuses;  // (case id, status)
      COM_RETURN_IF_ERROR(tables.StatusesOfResults(earlier, &statuses));
      earlier = {};
      std::sort(statuses.begin(), statuses.end());
      // In order of test, as the results are emitted.
      std::vector<std::pair<int64_t, TestChange>> change_of_case;
      for (std::size_t e = 0; e < emitted_count; ++e) {
        const uint32_t k = emitted_at(e).first;
        if (found_at(k) < 0) continue;
        const auto it = std::lower_bound(statuses.begin(), statuses.end(),
                                         std::pair<int64_t, int64_t>{case_of[k], INT64_MIN});
        if (it == statuses.end() || it->first != case_of[k]) continue;
        change_of_case.push_back({case_of[k], it->second == ids.text[run.status[k]]
                                                  ? TestChange::kUnchanged
                                                  : TestChange::kChanged});
      }
      statuses = {};
      for (std::size_t k = 0; k < n; ++k) {
        if (found_at(k) < 0) continue;
        const auto it = std::lower_bound(
            change_of_case.begin(), change_of_case.end(), case_of[k],
            [](const std::pair<int64_t, TestChange>& c, int64_t id) { return c.first < id; });
        if (it != change_of_case.end() && it->first == case_of[k]) (*run.changes)[k] = it->second;
      }
    }
  }

  // The state of each test the run names: a new one's from this run alone.
  // The emitted result of each test there before, by its place in `found`,
  // and of each new one, by its number.
  std::vector<uint32_t> emitted_of(found.size(), UINT32_MAX);
  std::vector<uint32_t> last_of_new(fresh.size(), UINT32_MAX);
  for (std::size_t e = 0; e < emitted_count; ++e) {
    const uint32_t k = emitted_at(e).first;
    if (found_at(k) >= 0) {
      emitted_of[static_cast<std::size_t>(found_at(k))] = k;
    } else {
      last_of_new[static_cast<std::size_t>(case_of[k] - first_new)] = k;
    }
  }
  const auto advance = [&](CaseState& state, Verdict v) {
    state.latest_run = r;
    if (v == Verdict::kPassed) {
      state.last_pass_run = r;
      state.fail_since_run = 0;
    } else if (v == Verdict::kFailed && state.fail_since_run == 0) {
      state.fail_since_run = r;
    }
  };
  COM_RETURN_IF_ERROR(tables.InsertCases(fresh.size(), [&, scratch = std::string()](std::size_t f) mutable {
    const uint32_t k = fresh[f];
    NewCase c;
    c.scope = scope_of(k);
    c.name = name_of(k, &scratch);
    c.state.id = case_of[k];
    c.state.item = item_id(k);
    c.state.current_run = r;
    advance(c.state, verdict_of(last_of_new[static_cast<std::size_t>(case_of[k] - first_new)]));
    return c;
  }));
  last_of_new = {};
  fresh = {};

  // A run after the others moves every test it names on by its result:
  // one statement does that in the store, and only a test whose item
  // changes is written here as well. A backfill writes each test's state.
  if (latest && !found.empty()) {
    std::vector<int64_t> passed, failed;
    std::unordered_set<model::TextId> statuses;
    for (std::size_t e = 0; e < emitted_count; ++e) {
      const uint32_t k = emitted_at(e).first;
      if (found_at(k) < 0 || !statuses.insert(run.status[k]).second) continue;
      const Verdict v = verdict_of(k);
      if (v == Verdict::kPassed) passed.push_back(ids.text[run.status[k]]);
      if (v == Verdict::kFailed) failed.push_back(ids.text[run.status[k]]);
    }
    COM_RETURN_IF_ERROR(tables.AdvanceCases(r, first_new, passed, failed));
  }
  std::vector<CaseState> updates;
  std::vector<int64_t> recompute;
  for (std::size_t f = 0; f < found.size(); ++f) {
    const uint32_t k = emitted_of[f];
    if (k == UINT32_MAX) continue;  // found by path and by item at once: done once
    CaseState& state = found[f];
    const bool moved = state.item != item_id(k);
    state.item = item_id(k);
    state.current_run = r;
    if (latest || state.latest_run == 0) {
      advance(state, verdict_of(k));
    } else {
      recompute.push_back(state.id);
    }
    if (!latest || moved) updates.push_back(state);
  }
  emitted_of = {};
  if (!recompute.empty()) {
    // A backfill: the tests' states follow from all their results in the
    // runs' order, this run's (written above) included.
    std::vector<std::pair<int64_t, int64_t>> times;
    COM_RETURN_IF_ERROR(tables.RunTimes(&times));
    std::unordered_map<int64_t, int64_t> time_of(times.begin(), times.end());
    time_of[r] = run.time;
    std::vector<CaseVerdict> verdicts_found;
    COM_RETURN_IF_ERROR(tables.VerdictsOfCases(recompute, &verdicts_found));
    std::sort(verdicts_found.begin(), verdicts_found.end(),
              [&](const CaseVerdict& a, const CaseVerdict& b) {
                if (a.case_id != b.case_id) return a.case_id < b.case_id;
                return IsAfter(time_of[b.run], b.run, time_of[a.run], a.run);
              });
    std::unordered_map<int64_t, CaseState*> by_id;
    for (CaseState& u : updates) by_id[u.id] = &u;
    for (int64_t id : recompute) {
      CaseState& state = *by_id.at(id);
      state.latest_run = state.last_pass_run = state.fail_since_run = 0;
    }
    for (const CaseVerdict& v : verdicts_found) {
      const auto it = by_id.find(v.case_id);
      if (it == by_id.end()) continue;
      CaseState& state = *it->second;
      state.latest_run = v.run;
      if (v.verdict == Verdict::kPassed) {
        state.last_pass_run = v.run;
        state.fail_since_run = 0;
      } else if (v.verdict == Verdict::kFailed && state.fail_since_run == 0) {
        state.fail_since_run = v.run;
      }
    }
  }
  std::sort(updates.begin(), updates.end(), [](const CaseState& a, const CaseState& b) { return a.id < b.id; });
  return tables.UpdateCases(updates);
}

}  // namespace kiv::store
