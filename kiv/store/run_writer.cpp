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

// A text as both stores keep it: UTF-8 without U+0000 (which a server's
// text cannot hold), each byte that is no UTF-8 and each U+0000 as U+FFFD,
// so that a file and a server give the same answers.
std::string Clean(std::string text) {
  std::u16string units(text.size(), u'\0');
  const bool valid = com::utf8::DecodeStrict(text, units.data()) != com::utf8::kMalformed;
  if (valid && text.find('\0') == std::string::npos) return text;
  std::u16string decoded(com::Text::FromUtf8(text).view());
  for (char16_t& c : decoded) {
    if (c == u'\0') c = u'\uFFFD';
  }
  return com::Text(decoded).ToUtf8();
}

std::optional<LongText> Clean(const std::optional<LongText>& text) {
  if (!text) return std::nullopt;
  return LongText{Clean(text->text), text->cut};
}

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

// The texts a run brings, each once: found among those stored by digest
// and content, else made.
class TextIds {
 public:
  // The id `text` will have (0 for none), collected first and settled by Settle.
  void Want(const std::optional<LongText>& text) {
    if (!text) return;
    const int64_t digest = TextDigest(*text);
    auto& bucket = wanted_[digest];
    for (const LongText* t : bucket) {
      if (*t == *text) return;
    }
    bucket.push_back(&*text);
  }
  com::Status Settle(RunTables& tables, int64_t* next_id) {
    std::vector<int64_t> digests;
    for (const auto& [digest, texts] : wanted_) digests.push_back(digest);
    std::vector<TextRow> stored;
    COM_RETURN_IF_ERROR(tables.TextsByDigest(digests, &stored));
    std::vector<TextRow> fresh;
    for (const auto& [digest, texts] : wanted_) {
      for (const LongText* t : texts) {
        int64_t id = 0;
        for (const TextRow& row : stored) {
          if (row.digest == digest && row.text == *t) {
            id = row.id;
            break;
          }
        }
        if (id == 0) {
          id = ++*next_id;
          fresh.push_back({id, digest, *t});
        }
        ids_[digest].push_back({t, id});
      }
    }
    return tables.InsertTexts(fresh);
  }
  int64_t Id(const std::optional<LongText>& text) const {
    if (!text) return 0;
    const auto it = ids_.find(TextDigest(*text));
    if (it == ids_.end()) return 0;
    for (const auto& [t, id] : it->second) {
      if (*t == *text) return id;
    }
    return 0;
  }

 private:
  std::unordered_map<int64_t, std::vector<const LongText*>> wanted_;
  std::unordered_map<int64_t, std::vector<std::pair<const LongText*, int64_t>>> ids_;
};

}  // namespace

int64_t TextDigest(const LongText& text) {
  return Digest(text.text, static_cast<uint64_t>(text.cut) + 1);
}

std::string GroupPathOf(const Contents& contents, int32_t g) {
  std::vector<int32_t> chain;
  for (int32_t at = g; at >= 0; at = contents.group(at).parent) chain.push_back(at);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty()) path.push_back('/');
    path += contents.group(*it).name.ToUtf8();
  }
  return Clean(std::move(path));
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

  // The group of each item, and the path of each group a result lies in
  // and of those above it.
  std::vector<int32_t> item_group(static_cast<std::size_t>(contents.item_count()), -1);
  for (int32_t g = 0; g < contents.group_count(); ++g) {
    for (int32_t i : contents.group(g).items) item_group[static_cast<std::size_t>(i)] = g;
  }
  std::vector<int64_t> scope_of_group(static_cast<std::size_t>(contents.group_count()), 0);
  std::vector<std::string> paths;  // of the scopes wanted
  std::unordered_map<int32_t, std::size_t> wanted_group;  // group to its index in paths
  paths.emplace_back();  // the whole repository
  for (std::size_t k = 0; k < run.size(); ++k) {
    for (int32_t g = item_group[static_cast<std::size_t>(run.item[k])]; g >= 0;
         g = contents.group(g).parent) {
      if (!wanted_group.emplace(g, paths.size()).second) break;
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
  for (const auto& [g, at] : wanted_group) {
    scope_of_group[static_cast<std::size_t>(g)] = scope_ids.at(paths[at]);
  }

  // The cases: by item where the item was there before, else by path.
  std::vector<int64_t> item_ids;
  item_ids.reserve(run.size());
  for (std::size_t k = 0; k < run.size(); ++k) {
    item_ids.push_back(ids.item[static_cast<std::size_t>(run.item[k])]);
  }
  std::vector<CaseRow> found;
  COM_RETURN_IF_ERROR(tables.CasesOfItems(item_ids, &found));
  std::unordered_map<int64_t, CaseRow> by_item;
  for (CaseRow& c : found) by_item.emplace(c.item, std::move(c));
  std::string scratch;
  const auto name_of = [&](std::size_t k) {
    return Clean(std::string(contents.item_name(run.item[k], &scratch)));
  };
  const auto scope_of = [&](std::size_t k) {
    return scope_of_group[static_cast<std::size_t>(item_group[static_cast<std::size_t>(run.item[k])])];
  };
  std::vector<std::pair<int64_t, std::string>> keys;
  for (std::size_t k = 0; k < run.size(); ++k) {
    if (!by_item.count(item_ids[k])) keys.push_back({scope_of(k), name_of(k)});
  }
  found.clear();
  COM_RETURN_IF_ERROR(tables.CasesByName(keys, &found));
  std::map<std::pair<int64_t, std::string>, CaseRow> by_name;
  for (CaseRow& c : found) by_name.emplace(std::pair{c.scope, c.name}, std::move(c));

  std::vector<CaseRow> new_cases;
  // The case of each result, and each case's row as it will be.
  std::vector<int64_t> case_of(run.size(), 0);
  std::unordered_map<int64_t, CaseRow> touched;
  for (std::size_t k = 0; k < run.size(); ++k) {
    CaseRow row;
    if (auto it = by_item.find(item_ids[k]); it != by_item.end()) {
      row = it->second;
    } else {
      std::pair key{scope_of(k), name_of(k)};
      if (auto named = by_name.find(key); named != by_name.end()) {
        row = named->second;
      } else {
        row.id = ++counters.cases;
        row.scope = key.first;
        row.name = key.second;
        by_name.emplace(key, row);
        new_cases.push_back(row);
      }
    }
    row.item = item_ids[k];
    case_of[k] = row.id;
    touched.try_emplace(row.id, row);
  }
  COM_RETURN_IF_ERROR(tables.InsertCases(new_cases));

  // Texts and details, each once.
  std::vector<Detail> cleaned;
  cleaned.reserve(run.details.size());
  for (const Detail& d : run.details) {
    Detail c;
    c.file = Clean(d.file);
    c.line = d.line;
    c.system_out = Clean(d.system_out);
    c.system_err = Clean(d.system_err);
    for (const Message& m : d.messages) c.messages.push_back({m.element, Clean(m.type), Clean(m.message), Clean(m.trace)});
    cleaned.push_back(std::move(c));
  }
  TextIds texts;
  for (const Detail& d : cleaned) {
    texts.Want(d.file);
    texts.Want(d.system_out);
    texts.Want(d.system_err);
    for (const Message& m : d.messages) {
      texts.Want(m.type);
      texts.Want(m.message);
      texts.Want(m.trace);
    }
  }
  COM_RETURN_IF_ERROR(texts.Settle(tables, &counters.detail_texts));
  std::vector<DetailRow> details(run.details.size());
  std::vector<int64_t> digests;
  for (std::size_t d = 1; d < cleaned.size(); ++d) {
    const Detail& detail = cleaned[d];
    DetailRow& row = details[d];
    row.file = texts.Id(detail.file);
    row.line = detail.line;
    row.system_out = texts.Id(detail.system_out);
    row.system_err = texts.Id(detail.system_err);
    for (const Message& m : detail.messages) {
      row.messages.push_back({static_cast<int32_t>(m.element), texts.Id(m.type), texts.Id(m.message),
                              texts.Id(m.trace)});
    }
    row.digest = DetailDigest(row);
    digests.push_back(row.digest);
  }
  std::vector<DetailRow> stored;
  COM_RETURN_IF_ERROR(tables.DetailsByDigest(digests, &stored));
  std::unordered_multimap<int64_t, const DetailRow*> known;
  for (const DetailRow& row : stored) known.emplace(row.digest, &row);
  std::vector<DetailRow> fresh;
  fresh.reserve(details.size());  // `known` points into it
  for (std::size_t d = 1; d < details.size(); ++d) {
    DetailRow& row = details[d];
    const auto [begin, end] = known.equal_range(row.digest);
    for (auto it = begin; it != end; ++it) {
      if (it->second->SameAs(row)) {
        row.id = it->second->id;
        break;
      }
    }
    if (row.id != 0) continue;
    row.id = ++counters.details;
    fresh.push_back(row);
    known.emplace(row.digest, &fresh.back());
  }
  COM_RETURN_IF_ERROR(tables.InsertDetails(fresh));

  // The results, one per case (the last of a case named twice, its
  // attempts counted), and the tallies.
  std::unordered_map<int64_t, std::size_t> result_of_case;
  std::vector<ResultRow> results;
  results.reserve(run.size());
  std::vector<Verdict> verdicts;
  std::vector<std::size_t> result_source;
  for (std::size_t k = 0; k < run.size(); ++k) {
    ResultRow row;
    row.case_id = case_of[k];
    row.status = ids.text[run.status[k]];
    row.kind = run.kind[k];
    row.outcome = run.outcome[k];
    if (run.duration[k] != kNoDuration) row.duration = run.duration[k];
    row.attempts = run.attempts[k];
    row.detail = run.detail[k] == 0 ? 0 : details[run.detail[k]].id;
    const auto [it, added] = result_of_case.emplace(row.case_id, results.size());
    if (added) {
      results.push_back(row);
      result_source.push_back(k);
    } else {
      row.attempts += results[it->second].attempts;
      results[it->second] = row;
      result_source[it->second] = k;
    }
  }
  std::vector<Tally> tallies(paths.size());
  const auto verdict_of = [&](std::size_t k) {
    return VerdictOf(contents.texts()[run.status[k]]);
  };
  for (std::size_t at = 0; at < results.size(); ++at) {
    const std::size_t k = result_source[at];
    Tally one;
    switch (verdict_of(k)) {
      case Verdict::kPassed: one.passed = 1; break;
      case Verdict::kFailed: one.failed = 1; break;
      case Verdict::kNotRun: one.not_run = 1; break;
      case Verdict::kOther: one.other = 1; break;
    }
    if (results[at].duration) {
      one.duration = *results[at].duration;
      one.timed = 1;
    }
    tallies[0].Add(one);
    for (int32_t g = item_group[static_cast<std::size_t>(run.item[k])]; g >= 0;
         g = contents.group(g).parent) {
      tallies[wanted_group.at(g)].Add(one);
    }
  }
  std::vector<TallyRow> tally_rows;
  tally_rows.push_back({root_scope, tallies[0]});
  for (const auto& [g, at] : wanted_group) {
    tally_rows.push_back({scope_of_group[static_cast<std::size_t>(g)], tallies[at]});
  }
  std::sort(tally_rows.begin(), tally_rows.end(),
            [](const TallyRow& a, const TallyRow& b) { return a.scope < b.scope; });
  std::sort(results.begin(), results.end(), [&](const ResultRow& a, const ResultRow& b) {
    return a.case_id < b.case_id;
  });

  std::vector<std::string> files;
  for (const std::string& f : run.files) files.push_back(Clean(f));
  COM_RETURN_IF_ERROR(tables.InsertRun({r, run.time, run.imported, Clean(run.label), files}));
  COM_RETURN_IF_ERROR(tables.InsertResults(r, results));
  COM_RETURN_IF_ERROR(tables.InsertTallies(r, tally_rows));

  // The state of each case the run names.
  std::unordered_map<int64_t, Verdict> verdict_now;
  for (std::size_t k = 0; k < run.size(); ++k) verdict_now[case_of[k]] = verdict_of(k);
  std::vector<int64_t> recompute;
  for (auto& [id, row] : touched) {
    row.current_run = r;
    const Verdict v = verdict_now.at(id);
    if (latest || row.latest_run == 0) {
      row.latest_run = r;
      if (v == Verdict::kPassed) {
        row.last_pass_run = r;
        row.fail_since_run = 0;
      } else if (v == Verdict::kFailed && row.fail_since_run == 0) {
        row.fail_since_run = r;
      }
    } else {
      recompute.push_back(id);
    }
  }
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
    for (int64_t id : recompute) {
      CaseRow& row = touched.at(id);
      row.latest_run = row.last_pass_run = row.fail_since_run = 0;
    }
    for (const CaseVerdict& v : verdicts_found) {
      CaseRow& row = touched.at(v.case_id);
      row.latest_run = v.run;
      if (v.verdict == Verdict::kPassed) {
        row.last_pass_run = v.run;
        row.fail_since_run = 0;
      } else if (v.verdict == Verdict::kFailed && row.fail_since_run == 0) {
        row.fail_since_run = v.run;
      }
    }
  }
  std::vector<CaseRow> updates;
  updates.reserve(touched.size());
  for (auto& [id, row] : touched) updates.push_back(std::move(row));
  std::sort(updates.begin(), updates.end(),
            [](const CaseRow& a, const CaseRow& b) { return a.id < b.id; });
  return tables.UpdateCases(updates);
}

}  // namespace kiv::store
