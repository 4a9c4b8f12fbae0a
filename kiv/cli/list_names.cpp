/*
 * Turns what was typed for a group, run, test, kind or status into the values the history is asked
 * with, or into an error that suggests near names that exist. ListGroup and ParseKinds work on the
 * text alone, while ResolveRun looks through the runs. NoGroup and NoTest check nothing: they
 * return an error in every case, so they are for a caller whose search has already found nothing.
 * CheckStatuses objects only to a status that resembles one present.
 */
#include "kiv/cli/list_names.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "kiv/cli/suggestions.h"
#include "kiv/cli/terminal_text.h"
#include "kiv/import/test_kinds.h"

namespace kiv::cli {
namespace {

// Given to DidYouMean for suggestions that are shown without quotes, here run numbers and kind
// names.
std::string Plain(std::string_view text) { return std::string(text); }

std::string WhereText(std::string_view group) {
  return group.empty() ? "in the repository" : "below " + QuotedForTerminal(group);
}

}  // namespace

// An empty group stands for the whole repository, which is the result without the option and for
// "/". One leading slash is dropped, so "/Billing" and "Billing" name the same group.
bool ListGroup(const Invocation& invocation, std::string* group, std::string* problem) {
  group->clear();
  const std::string* given = invocation.value("group");
  if (!given) return true;
  // An empty value is refused, since it would otherwise silently select the whole repository.
  if (given->empty()) {
    *problem = "--group needs a group's path (/ for the whole repository)";
    return false;
  }
  *group = given->starts_with('/') ? given->substr(1) : *given;
  return true;
}

std::string ShownGroup(std::string_view group) {
  return group.empty() ? "the whole repository" : QuotedForTerminal(group);
}

com::Status NoGroup(store::Repository& repository, std::string_view group) {
  std::string near;
  std::shared_ptr<const model::Model> model;
  // Opening the model serves only the suggestion; if it fails, the error is returned without one.
  if (repository.Open(&model).ok()) near = DidYouMean(NearestGroups(*model, group), QuotedForTerminal);
  return com::Status::InvalidArgument(repository.name() + ": no group " + QuotedForTerminal(group) + near);
}

com::Status ResolveRun(history::Lists& lists, std::string_view name, int64_t* number) {
  const std::vector<store::Run>* runs = nullptr;
  COM_RETURN_IF_ERROR(lists.Runs(&runs));
  if (runs->empty()) {
    return com::Status::InvalidArgument(lists.repository() + " holds no runs yet, so there is no run " +
                                        QuotedForTerminal(name) +
                                        " (a run is one import of test results: kiv import FILE... --repo REPO)");
  }
  int64_t n = 0;
  // A name that reads as a whole number from 1 up is taken as a run number and never tried as a
  // label. Others, "0" among them, fall through to the labels.
  if (ParseInteger(name, 1, INT64_MAX, &n)) {
    for (const store::Run& r : *runs) {
      if (r.number == n) {
        *number = n;
        return com::Status::Ok();
      }
    }
    // The nearest numbers there are, one on either side at most.
    std::optional<int64_t> below, above;
    // Finds the greatest number below and the smallest above in one pass, without relying on the
    // order of the runs.
    for (const store::Run& r : *runs) {
      if (r.number < n && (!below || r.number > *below)) below = r.number;
      if (r.number > n && (!above || r.number < *above)) above = r.number;
    }
    std::vector<std::string> near;
    // Only the closer neighbour is suggested, or both when equally far: with runs 3 and 9, asking
    // for 5 suggests 3, and asking for 6 suggests both.
    if (below && (!above || n - *below <= *above - n)) near.push_back(std::to_string(*below));
    if (above && (!below || *above - n <= n - *below)) near.push_back(std::to_string(*above));
    return com::Status::InvalidArgument(lists.repository() + ": no run " + std::to_string(n) +
                                        DidYouMean(near, Plain));
  }
  const std::string label(name);
  // Searched from the end, so among runs that share a label the last in the list is chosen.
  for (auto it = runs->rbegin(); it != runs->rend(); ++it) {
    if (it->label == label) {
      *number = it->number;
      return com::Status::Ok();
    }
  }
  std::vector<std::string> labels;
  std::set<std::string> seen;
  for (auto it = runs->rbegin(); it != runs->rend(); ++it) {
    // Each label is offered once, however many runs carry it, and runs without a label offer
    // nothing.
    if (!it->label.empty() && seen.insert(it->label).second) labels.push_back(it->label);
  }
  return com::Status::InvalidArgument(lists.repository() + ": no run " + QuotedForTerminal(name) +
                                      " (a run is named by its number or by its label)" +
                                      DidYouMean(NearestMatches(name, labels), QuotedForTerminal));
}

com::Status NoTest(history::Lists& lists, std::string_view path) {
  // Every path the repository knows: the history's tests and the tree's
  // items with test records (a repository without runs has those alone).
  std::set<std::string> paths;
  // A test with both a history and a current record would come up twice; the set keeps one copy
  // and sorts the paths.
  COM_RETURN_IF_ERROR(lists.history().Cases([&](const store::Case& c) {
    paths.insert(c.path);
    return com::Status::Ok();
  }));
  store::RecordQuery query;
  // Only the path of each record is used below, so the history that could come with it is not
  // asked for.
  query.with_history = false;
  store::RecordsAnswer answer;
  COM_RETURN_IF_ERROR(lists.history().CurrentRecords(
      query, &answer, [&](const store::CurrentRecord& r, const store::Case*, const store::Result*) {
        paths.insert(r.path);
        return com::Status::Ok();
      }));
  // A path that ends in what was typed is what was meant; otherwise the
  // nearest of those about as long (the nearest are within a third of its
  // characters), which spares measuring a million paths.
  std::vector<std::string> ends;
  // The slash makes the match begin at a path part: "Foo" finds "Suite/Foo" but not "Suite/MyFoo".
  const std::string tail = "/" + std::string(path);
  for (const std::string& p : paths) {
    if (p.ends_with(tail)) ends.push_back(p);
  }
  std::vector<std::string> near;
  if (!ends.empty()) {
    // The paths come sorted from the set, so the three kept are the first in byte order.
    if (ends.size() > 3) ends.resize(3);
    near = ends;
  } else {
    const std::size_t length = path.size();
    std::vector<std::string> candidates;
    for (const std::string& p : paths) {
      // The smaller size is taken from the larger because the sizes are unsigned.
      const std::size_t d = p.size() > length ? p.size() - length : length - p.size();
      // For a typed path of 12 bytes the limit is 12 / 3 + 1 = 5, so paths of 7 to 17 bytes are
      // measured.
      if (d <= length / 3 + 1) candidates.push_back(p);
    }
    near = NearestMatches(path, candidates);
  }
  return com::Status::InvalidArgument(lists.repository() + ": no test " + QuotedForTerminal(path) +
                                      DidYouMean(near, QuotedForTerminal));
}

// Accepts names and plain numbers, mixed and in the order given. When it returns false, the kinds
// read before the bad value are still in the vector.
bool ParseKinds(const std::vector<std::string>& values, std::vector<int32_t>* kinds, std::string* problem) {
  kinds->clear();
  for (const std::string& value : values) {
    int32_t kind = 0;
    int64_t number = 0;
    if (import::ParseTestKind(value, &kind)) {
      // The name is tried first; a number counts only if it fits 32 bits, which keeps the cast
      // below from changing it.
      kinds->push_back(kind);
    } else if (ParseInteger(value, INT32_MIN, INT32_MAX, &number)) {
      kinds->push_back(static_cast<int32_t>(number));
    } else {
      std::vector<std::string> names;
      // Named kinds are taken to run from 1 without a gap: the first number without a name ends
      // the list of suggestions.
      for (int32_t k = 1; !import::TestKindName(k).empty(); ++k) names.emplace_back(import::TestKindName(k));
      *problem = "--kind " + value + ": not a kind (" + std::string(import::kTestKindChoices) +
                 ", or another number)" + DidYouMean(NearestMatches(value, names), Plain);
      return false;
    }
  }
  return true;
}

// Catches a misspelt status, which would otherwise just give an empty list. The statuses present
// come from the results of the run when one is given, otherwise from the test records counted
// below the group.
com::Status CheckStatuses(history::Lists& lists, std::string_view group, const std::vector<com::Text>& statuses,
                          const std::optional<int64_t>& run) {
  std::set<std::string> present;
  if (run) {
    COM_RETURN_IF_ERROR(lists.history().ResultsOfRun(*run, [&](const store::Result& r) {
      present.insert(r.status.ToUtf8());
      return com::Status::Ok();
    }));
  } else {
    bool found = false;
    std::vector<store::RecordCount> counts;
    COM_RETURN_IF_ERROR(lists.history().CountRecords(store::RecordKind::kTests, group, &found, &counts));
    for (const store::RecordCount& c : counts) present.insert(c.status.ToUtf8());
  }
  const std::vector<std::string> candidates(present.begin(), present.end());
  for (const com::Text& status : statuses) {
    const std::string given = status.ToUtf8();
    if (present.count(given)) continue;
    const std::vector<std::string> near = NearestMatches(given, candidates);
    // A status that resembles none present is let through, since it may be a valid one that no
    // test has at the moment.
    if (near.empty()) continue;
    return com::Status::InvalidArgument(lists.repository() + ": no test " + WhereText(group) + " has status " +
                                        QuotedForTerminal(given) + DidYouMean(near, QuotedForTerminal));
  }
  return com::Status::Ok();
}

}  // namespace kiv::cli
