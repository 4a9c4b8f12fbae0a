/*
 * Reads a CSV file of test or maintenance records and adds its groups, items and records to an
 * ImportChanges. ReadCsvRecords feeds the file's chunks to a CsvParser, whose callback hands each
 * record to RecordsReader: the first fixes which column is which, and each later one resolves its
 * group, then its item, then the rest. Unlisted tallies the texts a report does not list, and
 * these are warned of only after the whole file has been read. A failing row stops the read, but
 * nothing here takes back what earlier rows added to the changes.
 */
#include "kiv/import/csv_records.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "com/quoted_value.h"
#include "kiv/import/csv.h"
#include "kiv/import/durations.h"
#include "kiv/import/test_kinds.h"

namespace kiv::import {
namespace {

// Trims and lowers a header name, so that " Status" matches status. The casts matter: isspace and
// tolower are undefined for negative char values, which the bytes of non-ASCII text can be.
std::string Lowered(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  std::string lowered(text);
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

std::string Quoted(std::string_view text) { return com::QuotedValue(text); }

// The texts of one column that its report does not list, each with how
// many records carry it and where the first is, in the order first met.
class Unlisted {
 public:
  // A null listed turns the tally off: See returns at once and seen_ stays empty, so Warn adds
  // nothing. The pointers are kept as given, so what they point to must outlive this object.
  Unlisted(const std::vector<std::u16string>* listed, const char* field, const char* records,
           const char* report)
      : listed_(listed), field_(field), records_(records), report_(report) {}

  // Takes the interned id so that the decoding and the linear search run once for each distinct
  // text; later records with the same id only look into known_. An empty list is treated like no
  // list, so nothing is then reported as unlisted.
  void See(const CsvField& field, model::TextId id) {
    if (!listed_ || listed_->empty()) return;
    if (id >= known_.size()) known_.resize(id + 1, kUnknown);
    int32_t& at = known_[id];
    if (at == kUnknown) {
      const std::u16string text(com::Text::FromUtf8(field.text).view());
      at = std::find(listed_->begin(), listed_->end(), text) != listed_->end() ? kListed
                                                                              : static_cast<int32_t>(seen_.size());
      // The count starts at 0 because the increment below also counts this first record. The index
      // stored in known_ above is the place this entry gets.
      if (at != kListed) seen_.push_back({field.text, field.line, field.column, 0});
    }
    if (at != kListed) ++seen_[static_cast<std::size_t>(at)].count;
  }

  // Dereferencing listed_ in the loop is sound because seen_ gains entries only in See, which
  // returns first when listed_ is null.
  void Warn(const std::string& path, Warnings* warnings) const {
    if (!warnings) return;
    for (const Seen& s : seen_) {
      const std::u16string nearest =
          Nearest(com::Text::FromUtf8(s.text).view(), *listed_);
      std::string all;
      for (const std::u16string& t : *listed_) {
        all += (all.empty() ? "" : ", ") + com::QuotedValue(com::Text(t).ToUtf8());
      }
      warnings->Add("unlisted " + std::string(field_) + " " + com::QuotedValue(s.text),
                    path + ": line " + std::to_string(s.line) + ", column " + std::to_string(s.column) +
                        ": " + field_ + ": " + std::to_string(s.count) + " " + records_ +
                        (s.count == 1 ? " has" : "s have") + " the " + field_ + " " +
                        com::QuotedValue(s.text) + ", which the " + report_ +
                        " report does not list, so no chart draws " + (s.count == 1 ? "it" : "them") +
                        "; the nearest it lists is " + com::QuotedValue(com::Text(nearest).ToUtf8()) +
                        " (of " + all + ")");
    }
  }

 private:
  // Both marks are negative so that no index into seen_ can equal them.
  static constexpr int32_t kUnknown = -2;
  static constexpr int32_t kListed = -1;
  struct Seen {
    std::string text;
    int64_t line;
    int64_t column;
    int64_t count;
  };
  const std::vector<std::u16string>* listed_;
  const char* field_;
  const char* records_;
  const char* report_;
  std::vector<int32_t> known_;  // by text id: kUnknown, kListed or its place in seen_
  std::vector<Seen> seen_;
};

// Holds what must last from row to row: the column places found by Header, the group last resolved
// and the tallies of unlisted texts. A file is of one kind: with kind_column_ set its rows are
// test records, otherwise category_column_ is set and they are maintenance records.
class RecordsReader {
 public:
  RecordsReader(const std::string& path, int32_t into, ImportChanges* changes, Warnings* warnings,
                const ListedTexts* listed)
      : path_(path), into_(into), changes_(changes), warnings_(warnings),
        test_statuses_(listed ? &listed->test_statuses : nullptr, "status", "test record", "Tests"),
        maintenance_statuses_(listed ? &listed->maintenance_statuses : nullptr, "status",
                              "maintenance record", "Maintenance"),
        categories_(listed ? &listed->categories : nullptr, "category", "maintenance record",
                    "Maintenance") {}

  // The warnings of the texts no report lists, once the file is read.
  void WarnOfUnlisted() const {
    test_statuses_.Warn(path_, warnings_);
    categories_.Warn(path_, warnings_);
    maintenance_statuses_.Warn(path_, warnings_);
  }

  // Gets the records in file order. The column indexes that Header stored are all below width_, so
  // the width check has to come before any field is looked up by them.
  com::Status Record(const std::vector<CsvField>& fields, int64_t line, int64_t end_column) {
    if (!header_read_) return Header(fields, line);
    if (fields.size() != width_) {
      // A short row is reported where the missing field would be: under a header of four names,
      // the row g,i,1 has three fields and fails at column 6.
      const bool few = fields.size() < width_;
      const CsvField& at = few ? fields.back() : fields[width_];
      return CsvParser::Error(line, few ? end_column : at.column,
                              std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
                                  " where the header names " + std::to_string(width_));
    }
    // The group is resolved first because the item is looked up within it.
    int32_t group = -1;
    COM_RETURN_IF_ERROR(Group(fields[group_column_], &group));
    const CsvField& item = fields[item_column_];
    if (item.text.empty()) return FieldError(item, "item", "empty (an item needs a name)");
    if (item.text.find('/') != std::string::npos) {
      return FieldError(item, "item", Quoted(item.text) + " contains \"/\", which separates the "
                                      "names of a path");
    }
    const int32_t i = changes_->Item(group, com::Text::FromUtf8(item.text).view());
    const model::TextId status =
        changes_->Intern(com::Text::FromUtf8(fields[status_column_].text).view());
    // Header lets through exactly one of kind and category, so the else branch may dereference
    // category_column_ without a test.
    if (kind_column_) {
      const CsvField& kind_field = fields[*kind_column_];
      int32_t kind = 0;
      if (!ParseTestKind(kind_field.text, &kind)) {
        return FieldError(kind_field, "kind", Quoted(kind_field.text) + " is not a kind (" +
                                                  std::string(kTestKindChoices) + ")");
      }
      changes_->AddTest(i, kind, status);
      test_statuses_.See(fields[status_column_], status);
      // An empty duration keeps this value without a warning. One that cannot be read gives a
      // warning and the record stays, unlike a bad kind, which fails the file.
      int64_t duration = store::kNoDuration;
      if (duration_column_) {
        const CsvField& field = fields[*duration_column_];
        std::string why;
        if (!field.text.empty() && !ParseSeconds(field.text, &duration, &why)) {
          duration = store::kNoDuration;
          if (warnings_) {
            warnings_->Add("duration", path_ + ": line " + std::to_string(field.line) + ", column " +
                                           std::to_string(field.column) + ": duration: " +
                                           Quoted(field.text) + " is " + why +
                                           "; the record is kept without a duration");
          }
        }
      }
      store::Detail detail;
      if (message_column_ && !fields[*message_column_].text.empty()) {
        store::Message message;
        message.element = store::Element::kMessage;
        store::LongText text;
        text.text = fields[*message_column_].text;
        // The cut must not split a character. While the byte at keep continues one (10xxxxxx),
        // keep steps back, so the whole character is dropped: one of three bytes that starts just
        // before the limit moves keep back by one. The length cut off is taken before the resize,
        // while the full size is still known.
        if (text.text.size() > store::kMaxLongText) {
          std::size_t keep = store::kMaxLongText;
          while (keep > 0 && (static_cast<unsigned char>(text.text[keep]) & 0xC0) == 0x80) --keep;
          text.cut = static_cast<int64_t>(text.text.size() - keep);
          text.text.resize(keep);
        }
        message.message = std::move(text);
        detail.messages.push_back(std::move(message));
      }
      changes_->AddResult(i, status, kind, store::Outcome::kNone, duration, std::move(detail));
    } else {
      const model::TextId category =
          changes_->Intern(com::Text::FromUtf8(fields[*category_column_].text).view());
      changes_->AddMaintenance(i, category, status);
      categories_.See(fields[*category_column_], category);
      maintenance_statuses_.See(fields[status_column_], status);
    }
    return com::Status::Ok();
  }

  bool header_read() const { return header_read_; }

 private:
  static com::Status FieldError(const CsvField& field, std::string_view name, const std::string& what) {
    return CsvParser::Error(field.line, field.column, std::string(name) + ": " + what);
  }

  com::Status Header(const std::vector<CsvField>& fields, int64_t line) {
    const auto take = [&](const CsvField& field, std::optional<std::size_t>* column,
                          std::size_t at) -> com::Status {
      // Names are compared after Lowered, so Item and item are the same column. Without this check
      // the later one would silently replace the earlier.
      if (*column) {
        return CsvParser::Error(field.line, field.column,
                                "the header names the column " + Quoted(Lowered(field.text)) + " twice");
      }
      *column = at;
      return com::Status::Ok();
    };
    std::optional<std::size_t> group, item, status;
    for (std::size_t at = 0; at < fields.size(); ++at) {
      // A name that matches none of these is passed over, yet its column still counts in width_,
      // so rows must have a field for it.
      const std::string name = Lowered(fields[at].text);
      if (name == "group") COM_RETURN_IF_ERROR(take(fields[at], &group, at));
      if (name == "item") COM_RETURN_IF_ERROR(take(fields[at], &item, at));
      if (name == "status") COM_RETURN_IF_ERROR(take(fields[at], &status, at));
      if (name == "kind") COM_RETURN_IF_ERROR(take(fields[at], &kind_column_, at));
      if (name == "category") COM_RETURN_IF_ERROR(take(fields[at], &category_column_, at));
      if (name == "duration") COM_RETURN_IF_ERROR(take(fields[at], &duration_column_, at));
      if (name == "message") COM_RETURN_IF_ERROR(take(fields[at], &message_column_, at));
    }
    // Gathers every missing name into one message: the header Group,Name gives "item, status, kind
    // or category".
    std::string missing;
    for (const auto& [column, name] : {std::pair{&group, "group"}, std::pair{&item, "item"},
                                       std::pair{&status, "status"}}) {
      if (!*column) missing += missing.empty() ? name : std::string(", ") + name;
    }
    if (!kind_column_ && !category_column_) {
      missing += missing.empty() ? "kind or category" : ", kind or category";
    }
    if (!missing.empty()) {
      return CsvParser::Error(line, 1,
                              "the header row names no column " + missing +
                                  " (test records: group,item,kind,status; maintenance "
                                  "records: group,item,category,status)");
    }
    if (kind_column_ && category_column_) {
      return CsvParser::Error(line, 1,
                              "the header row names both kind and category: a file holds test "
                              "records (kind) or maintenance records (category)");
    }
    // The checks above guarantee that these three hold a value.
    group_column_ = *group;
    item_column_ = *item;
    status_column_ = *status;
    width_ = fields.size();
    header_read_ = true;
    return com::Status::Ok();
  }

  // Walks the path name by name, starting from into_. With into_ at -1, a/b asks for a at the top
  // and then for b in a. The paths /a, a//b and a/ each hold an empty name and fail, though the
  // groups before the empty name have been asked for by then.
  com::Status Group(const CsvField& field, int32_t* group) {
    const std::string& path = field.text;
    // An optional, so that an empty path in the first row is not taken for a repeat of one already
    // resolved.
    if (last_path_ && *last_path_ == path) {
      *group = last_group_;
      return com::Status::Ok();
    }
    if (path.empty() && into_ < 0) {
      return FieldError(field, "group", "empty (an item lies in a group; --into names one below which "
                                        "paths start)");
    }
    int32_t g = into_;
    if (!path.empty()) {
      for (std::size_t at = 0;;) {
        const std::size_t slash = path.find('/', at);
        const std::string_view name = std::string_view(path).substr(
            at, slash == std::string::npos ? std::string::npos : slash - at);
        if (name.empty()) {
          return FieldError(field, "group", Quoted(path) + " has an empty name in it");
        }
        // The parent goes in as g and the group found or made comes back in it, so the next turn
        // descends one level.
        if (com::Status s = changes_->Group(g, com::Text::FromUtf8(name).view(), &g); !s.ok()) {
          return FieldError(field, "group", Quoted(path) + ": " + std::string(s.detail()));
        }
        if (slash == std::string::npos) break;
        at = slash + 1;
      }
    }
    // Remembered only once the whole path is resolved, so a path that failed is never answered
    // from here.
    last_path_ = path;
    last_group_ = g;
    *group = g;
    return com::Status::Ok();
  }

  const std::string& path_;
  const int32_t into_;
  ImportChanges* const changes_;
  Warnings* const warnings_;
  bool header_read_ = false;
  std::size_t width_ = 0;
  std::size_t group_column_ = 0;
  std::size_t item_column_ = 0;
  std::size_t status_column_ = 0;
  std::optional<std::size_t> kind_column_;
  std::optional<std::size_t> category_column_;
  // Of test records only; a file of maintenance records leaves them alone.
  std::optional<std::size_t> duration_column_;
  std::optional<std::size_t> message_column_;
  // The group of the last row: the rows of a group mostly come together.
  std::optional<std::string> last_path_;
  int32_t last_group_ = -1;
  Unlisted test_statuses_;
  Unlisted maintenance_statuses_;
  Unlisted categories_;
};

}  // namespace

com::Status ReadCsvRecords(InputFile& file, int32_t into, Progress& progress,
                           ImportChanges* changes, Warnings* warnings, const ListedTexts* listed) {
  // Declared before the parser, whose callback holds it by reference and may still be called by
  // Finish for the last record.
  RecordsReader reader(file.path(), into, changes, warnings, listed);
  CsvParser parser(
      [&](const std::vector<CsvField>& fields, int64_t line, int64_t end_column) {
        return reader.Record(fields, line, end_column);
      },
      CsvParser::Shape::kHeaderWidth);
  // Errors of the parser and of the rows carry no file name, so it is put in front here. Statuses
  // with another code pass unchanged, as do failures of file.Next, which do not come through here.
  const auto named = [&](const com::Status& s) {
    if (!s.Is(com::code::kInvalidData)) return s;
    return com::Status::InvalidData(file.path() + ": " + std::string(s.detail()));
  };
  for (;;) {
    std::string_view chunk;
    COM_RETURN_IF_ERROR(file.Next(progress, &chunk));
    if (chunk.empty()) break;
    if (com::Status s = parser.Feed(chunk); !s.ok()) return named(s);
  }
  if (com::Status s = parser.Finish(); !s.ok()) return named(s);
  // This also catches a file of nothing but empty lines, since those make no records and Header is
  // never called.
  if (!reader.header_read()) {
    return com::Status::InvalidData(file.path() + ": line 1, column 1: empty: no header row");
  }
  reader.WarnOfUnlisted();
  return com::Status::Ok();
}

}  // namespace kiv::import
