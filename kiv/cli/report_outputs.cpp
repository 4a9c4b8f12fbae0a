/*
 * Turns the output options of a command line into a checked list, and a chart's table into CSV or
 * JSON bytes that are then written and reported. The check comes first and stops at the first
 * problem, which it returns as text; an empty string means the list can be used. The table
 * functions only build strings, and WriteOutput alone decides between the stream and the file. No
 * state is kept between calls: the list of outputs carries everything from the check to the
 * writing.
 */
#include "kiv/cli/report_outputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <ostream>

#include <nlohmann/json.hpp>

#include "com/atomic_file.h"
#include "com/variant.h"
#include "com/write_target.h"
#include "kiv/cli/terminal_text.h"
#include "kiv/store/repository.h"

namespace kiv::cli {
namespace {

namespace fs = std::filesystem;

// tolower is undefined for negative values other than EOF, hence the cast: a byte of a UTF-8 name
// may be negative as a plain char.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// What is wrong with writing `output` to its file; "" when nothing is.
// *target is what the file's name leads to.
std::string CheckFile(const ReportOutput& output, com::WriteTarget* target) {
  // The start of most messages, with the option and the file as typed, such as "--png chart.jpg".
  const std::string name = "--" + std::string(output.option) + " " + output.file;
  const fs::path path(output.file);
  const std::string suffix = path.extension().string();
  std::vector<std::string> allowed;
  // Splits the list at blanks: ".md .markdown" gives ".md" and then ".markdown". The min calls
  // turn npos into the end of the text, so the last suffix is taken whole and the loop ends; a
  // doubled blank adds nothing.
  for (std::string_view rest = output.suffixes; !rest.empty();) {
    const std::size_t blank = std::min(rest.find(' '), rest.size());
    if (blank > 0) allowed.emplace_back(rest.substr(0, blank));
    rest.remove_prefix(std::min(blank + 1, rest.size()));
  }
  if (allowed.empty()) allowed.push_back("." + std::string(output.option));
  const std::string& wanted = allowed.front();
  // Only the name's suffix is lowered, so "T.PNG" passes for --png while the suffixes in an
  // OutputFormat must be in lower case. For --png chart.jpg the message proposes chart.png.
  if (!suffix.empty() && std::find(allowed.begin(), allowed.end(), Lower(suffix)) == allowed.end()) {
    return name + ": the name ends in " + suffix + ", but --" + std::string(output.option) +
           " writes " + std::string(output.format) + "; name the file " +
           fs::path(path).replace_extension(wanted).string() +
           " (a name without a suffix is taken as it is)";
  }
  // Fills *target, which the checks below and the caller's test for one file named twice depend
  // on.
  if (com::Status s = com::FindWriteTarget(output.file, target); !s.ok()) {
    return "--" + std::string(output.option) + " " + std::string(s.detail());
  }
  if (target->kind == com::WriteTarget::Kind::kFolder) return name + ": a folder, not a file";
  // A device or a FIFO is written into where it is.
  if (target->kind == com::WriteTarget::Kind::kOther) return {};
  const fs::path end(target->path);
  // A bare name such as "t.csv" has no parent path, and stat on an empty path fails, so the
  // current folder stands in.
  const fs::path folder = end.has_parent_path() ? end.parent_path() : fs::path(".");
  const std::string through =
      target->path == output.file ? std::string() : " (where its links lead, to " + target->path + ")";
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    return name + ": the folder " + folder.string() + " does not exist" + through;
  }
  if (!S_ISDIR(st.st_mode)) return name + ": " + folder.string() + " is no folder" + through;
  return {};
}

std::string Text(const com::Text& text) { return text.ToUtf8(); }

std::string Number(const std::optional<double>& value) {
  if (!value) return {};
  com::Text text;
  if (!com::Variant(*value).ToText(&text).ok()) return {};
  return text.ToUtf8();
}

// Inner quotes are doubled: say "hi" becomes "say ""hi""". Blanks or tabs at an end are quoted
// too, since some readers trim them.
std::string CsvField(const std::string& text) {
  const bool quoted = text.find_first_of(",\"\r\n") != std::string::npos ||
                      (!text.empty() && (text.front() == ' ' || text.back() == ' ' ||
                                         text.front() == '\t' || text.back() == '\t'));
  if (!quoted) return text;
  std::string field = "\"";
  for (char c : text) field += c == '"' ? std::string("\"\"") : std::string(1, c);
  return field + "\"";
}

nlohmann::ordered_json JsonText(const com::Text& text) {
  return text.is_null() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text.ToUtf8());
}

// Whole numbers go out as integers, 12 rather than 12.0. The bound lies just under 2^53 (about
// 9.007e15), where a double still holds every integer exactly, and keeps the cast in range. NaN
// and infinity stay doubles, which the library writes as null.
nlohmann::ordered_json JsonNumber(const std::optional<double>& value) {
  if (!value) return nullptr;
  const double v = *value;
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e15) {
    return static_cast<int64_t>(v);
  }
  return v;
}

}  // namespace

// The list follows the order of `formats`, not of the command line. On a problem it may be partly
// filled, so use it only after an empty result. Its entries hold views of the option and format
// names, whose text must outlive them.
std::string CheckOutputs(const Invocation& invocation, std::span<const OutputFormat> formats,
                         const std::string& repository, std::vector<ReportOutput>* outputs) {
  outputs->clear();
  std::string_view on_standard_output;  // the option writing there, if any
  for (const OutputFormat& format : formats) {
    const std::string* file = invocation.value(format.option);
    if (!file) continue;
    const ReportOutput output{format.option, format.format, *file, format.suffixes};
    const std::string name = "--" + std::string(output.option);
    if (file->empty()) return name + " needs a file name ('-' for standard output)";
    // Only "-" itself means the stream; "./-" is a file of that name. The file checks are skipped
    // for it.
    if (output.to_standard_output()) {
      if (!on_standard_output.empty()) {
        return "--" + std::string(on_standard_output) + " and " + name +
               " both name standard output ('-'), which carries one output alone";
      }
      outputs->push_back(output);
      on_standard_output = output.option;
      continue;
    }
    com::WriteTarget target;
    if (std::string problem = CheckFile(output, &target); !problem.empty()) return problem;
    if (store::NamesFile(repository) && SameFile(*file, repository)) {
      return name + " " + *file + " is the repository " + repository +
             ", which a report only reads";
    }
    // Two outputs into one device or FIFO follow each other there; into one
    // file, the second would replace the first.
    const bool replaced = target.kind != com::WriteTarget::Kind::kOther;
    // The suffix check does not rule this out: --png chart --svg chart passes it, and so do two
    // links with proper suffixes that lead to one file.
    for (const ReportOutput& other : *outputs) {
      if (replaced && !other.to_standard_output() && SameFile(*file, other.file)) {
        return "--" + std::string(other.option) + " and " + name + " name the same file " + *file;
      }
    }
    outputs->push_back(output);
  }
  return {};
}

// The fields {"a", "b,c"} become a,"b,c" and CRLF; no fields at all give a bare CRLF.
std::string CsvRecord(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (k) line.push_back(',');
    line += CsvField(fields[k]);
  }
  return line + "\r\n";
}

// The length is passed along because the bytes may be a picture with zero bytes inside.
com::Status WriteOutput(const ReportOutput& output, std::string_view bytes, std::ostream& out) {
  if (output.to_standard_output()) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return com::Status::Ok();
  }
  return com::WriteOutputFile(output.file, bytes);
}

std::string CheckReportOutputs(const Invocation& invocation, const std::string& repository,
                               std::vector<ReportOutput>* outputs) {
  return CheckOutputs(invocation, kReportFormats, repository, outputs);
}

bool AnyToStandardOutput(const std::vector<ReportOutput>& outputs) {
  return std::any_of(outputs.begin(), outputs.end(),
                     [](const ReportOutput& o) { return o.to_standard_output(); });
}

// The early return on failure keeps a success message from following a failed write. When an
// output goes to standard output, `printed` must be another stream, or the message would end up in
// the data.
com::Status WriteOutput(const ReportOutput& output, std::string_view bytes,
                        const std::string& detail, std::ostream& standard_output,
                        std::ostream& printed) {
  COM_RETURN_IF_ERROR(WriteOutput(output, bytes, standard_output));
  if (output.to_standard_output()) {
    printed << "wrote the " << output.format << " to standard output"
            << (detail.empty() ? "" : " (" + detail + ")") << '\n';
    return com::Status::Ok();
  }
  printed << "wrote " << MessageForTerminal(output.file) << " (" << output.format
          << (detail.empty() ? "" : ", " + detail) << ")\n";
  return com::Status::Ok();
}

void SayPrinted(const ReportOutput& output, const std::string& detail, std::ostream& printed) {
  printed << "printed to " << MessageForTerminal(output.file) << " (" << output.format
          << (detail.empty() ? "" : ", " + detail) << ")\n";
}

// The rows follow `values`, and each has as many cells as its values, without padding to the
// column labels. A missing value still gets its comma, so the later cells stay in their columns.
std::string TableCsv(const platform::ChartSnapshot& chart) {
  std::string csv = CsvField(Text(chart.axis_titles[0]));
  for (const com::Text& label : chart.column_labels) csv += "," + CsvField(Text(label));
  csv += "\r\n";
  for (std::size_t r = 0; r < chart.values.size(); ++r) {
    // A row beyond the last label gets an empty first field instead of a read past the end.
    csv += CsvField(r < chart.row_labels.size() ? Text(chart.row_labels[r]) : std::string());
    for (const std::optional<double>& value : chart.values[r]) csv += "," + Number(value);
    csv += "\r\n";
  }
  return csv;
}

// ordered_json keeps the keys in the order they are set here. The result is one line plus a line
// end; invalid UTF-8 is replaced by U+FFFD, where the default handler would throw.
std::string TableJson(const com::Text& kind, const com::Text& group,
                      const platform::ChartSnapshot& chart,
                      const std::optional<hostobj::ReportCoverage>& coverage) {
  nlohmann::ordered_json table;
  table["kind"] = kind.ToUtf8();
  table["title"] = JsonText(chart.title);
  table["group"] = group.ToUtf8();
  table["axis_titles"] = {JsonText(chart.axis_titles[0]), JsonText(chart.axis_titles[1])};
  // Set to an array before the loop, so that a chart without rows gives [] and not null.
  table["rows"] = nlohmann::ordered_json::array();
  for (const com::Text& label : chart.row_labels) table["rows"].push_back(JsonText(label));
  table["columns"] = nlohmann::ordered_json::array();
  for (const com::Text& label : chart.column_labels) table["columns"].push_back(JsonText(label));
  table["values"] = nlohmann::ordered_json::array();
  for (const auto& row : chart.values) {
    nlohmann::ordered_json cells = nlohmann::ordered_json::array();
    for (const std::optional<double>& value : row) cells.push_back(JsonNumber(value));
    table["values"].push_back(std::move(cells));
  }
  if (coverage) {
    // The library makes an object of a list whose elements are all pairs starting with a string.
    // Without coverage the key "records" is absent, not null.
    table["records"] = {{"counted", coverage->tests ? "test records" : "maintenance records"},
                        {"below_group", coverage->below},
                        {"shown", coverage->shown},
                        {"left_out", coverage->left_out()}};
  }
  // Texts from a repository need not be UTF-8 through and through.
  return table.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace kiv::cli
