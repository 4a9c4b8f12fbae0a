// report: what a click on a report's menu entry shows, written to files.
//
// The command is a host without a screen: it opens the repository, selects
// a group (and the first item below it, so that the add-ins' menus answer),
// loads the registry's add-ins, connects them, finds the one whose menu
// offers the report and clicks it, exactly as the desktop window would. The
// view opens in a window that is never shown; what its chart shows is
// printed, with how many of the records below the group it shows and leaves
// out; its picture (the one the drawing left on the clipboard) goes to PNG
// and SVG, a press of the view's own "Print" to a PDF, and the table it draws
// to CSV and JSON (report_outputs.h), each to a file or to standard output.
//
// The repository file is opened, and the records the report counts read,
// on a thread of its own while Qt starts, reads its fonts and builds a first
// chart, the longest steps before the report can run; the model is touched
// only after the thread is joined, and a file that cannot be opened is
// reported first, as if it had been opened before anything else.
#include <unistd.h>

#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "com/registry.h"
#include "kiv/addins/addins.h"
#include "kiv/cli/commands.h"
#include "kiv/cli/help_text.h"
#include "kiv/cli/report_outputs.h"
#include "kiv/cli/suggestions.h"
#include "kiv/cli/terminal_text.h"
#include "kiv/hostobj/headless_views.h"
#include "kiv/hostobj/report_coverage.h"
#include "kiv/hostobj/session.h"
#include "kiv/offscreen/headless_services.h"
#include "kiv/offscreen/offscreen.h"
#include "kiv/store/repository.h"
#include "platform/chart/chart_model.h"
#include "platform/chart/chart_render.h"
#include "platform/clipboard.h"
#include "platform/desktop.h"
#include "platform/picture_files.h"
#include "platform/services.h"

namespace kiv::cli {
namespace {

using com::Text;

constexpr double kPngScale = 2.0;  // twice the view's pixels: crisp when zoomed or printed

QString FileName(const std::string& path) { return QFile::decodeName(path.c_str()); }

// Characters, not bytes, so that labels beyond ASCII line up.
std::size_t Width(const std::string& utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

std::string Pad(const std::string& text, std::size_t width, bool right) {
  const std::string fill(width > Width(text) ? width - Width(text) : 0, ' ');
  return right ? fill + text : text + fill;
}

// A label as a reader can see it: quoted when it is empty or has blanks at
// an end (" " labels a column too), escaped when it must be.
std::string Shown(const Text& label) {
  const std::string text = label.ToUtf8();
  if (text.empty() || text.front() == ' ' || text.back() == ' ') return QuotedForTerminal(text);
  return ForTerminal(text);
}

std::string Count(const std::optional<double>& value) {
  if (!value) return "-";
  Text text;
  if (!com::Variant(*value).ToText(&text).ok()) return "?";
  return text.ToUtf8();
}

void PrintChart(const platform::ChartSnapshot& chart, std::ostream& out) {
  out << MessageForTerminal(chart.title.ToUtf8()) << '\n'
      << "rows: " << MessageForTerminal(chart.axis_titles[0].ToUtf8())
      << "; values: " << MessageForTerminal(chart.axis_titles[1].ToUtf8()) << "\n\n";
  std::vector<std::vector<std::string>> cells(static_cast<std::size_t>(chart.rows) + 1);
  cells[0].push_back("");
  for (const Text& label : chart.column_labels) cells[0].push_back(Shown(label));
  for (int32_t r = 0; r < chart.rows; ++r) {
    std::vector<std::string>& row = cells[static_cast<std::size_t>(r) + 1];
    row.push_back(Shown(chart.row_labels[static_cast<std::size_t>(r)]));
    for (const std::optional<double>& v : chart.values[static_cast<std::size_t>(r)]) {
      row.push_back(Count(v));
    }
  }
  std::vector<std::size_t> widths;
  for (const auto& row : cells) {
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
  }
  for (const auto& row : cells) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += c == 0 ? Pad(row[c], widths[c], false) : "  " + Pad(row[c], widths[c], true);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  }
}

// The first item below `group`: its own items first, then each sub-group's
// in turn, as a walk meets them.
int32_t FirstItemBelow(const model::Model& model, int32_t group) {
  std::vector<int32_t> stack = {group};
  while (!stack.empty()) {
    const model::Model::Group& g = model.group(stack.back());
    stack.pop_back();
    if (!g.items.empty()) return g.items.front();
    for (auto it = g.groups.rbegin(); it != g.groups.rend(); ++it) stack.push_back(*it);
  }
  return -1;
}

std::string Quoted(const Text& text) { return QuotedForTerminal(text.ToUtf8()); }

// Which group a report walks: the one --group names, else the first at the
// top; -1 when there is none (the report then says why, on its own thread).
int32_t ReportGroup(const model::Model& model, const std::string* path) {
  if (path) {
    int32_t group = -1;
    return model.FindGroup(Text::FromUtf8(*path), &group).ok() ? group : -1;
  }
  return model.top_groups().empty() ? -1 : model.top_groups().front();
}

// Reads ahead the records a report of `kind` over `group` is about to count
// (the host knows the two reports by name, as report_coverage.h says): the
// records of the kind below the group, as the walk's first question
// would load them (the item's records, read from the group). What the walk
// finds is the same; it only no longer waits for the read. A read that fails
// is forgotten, so the walk reads again and meets the failure itself: over a
// file, the same one. Only a file is read ahead: a server's failure may pass
// (a connection cut off), and the walk must meet it where it would have.
void ReadAhead(const model::Model& model, int32_t group, const Text& kind) {
  if (group < 0) return;
  const int32_t item = FirstItemBelow(model, group);
  if (item < 0) return;
  com::Status read;
  if (kind == Text(u"Tests")) {
    const model::TestRecords* records = nullptr;
    read = model.TestsOf(item, &records, group);
  } else if (kind == Text(u"Maintenance")) {
    const model::MaintenanceRecords* records = nullptr;
    read = model.MaintenanceOf(item, &records, group);
  }
  if (!read.ok()) model.RetryFailedLoads();
}

// Opens a repository file on a thread of its own, then reads ahead what
// `read_ahead` asks for; Join() waits for both and answers how the opening
// went (an exception it threw is thrown again there). Without a thread to be
// had, the file is opened at once.
class BackgroundOpen {
 public:
  BackgroundOpen(const std::string& file, std::shared_ptr<const model::Model>* model,
                 std::function<void(const model::Model&)> read_ahead)
      : file_(file), model_(model), read_ahead_(std::move(read_ahead)) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      Run();
    }
  }
  ~BackgroundOpen() {
    if (thread_.joinable()) thread_.join();
  }
  BackgroundOpen(const BackgroundOpen&) = delete;
  BackgroundOpen& operator=(const BackgroundOpen&) = delete;

  com::Status Join() {
    if (thread_.joinable()) thread_.join();
    if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
    return status_;
  }

 private:
  void Run() {
    try {
      status_ = store::OpenNamedRepository(file_, model_);
    } catch (...) {
      thrown_ = std::current_exception();
      return;
    }
    if (!status_.ok() || !*model_ || !read_ahead_) return;
    try {
      read_ahead_(**model_);
    } catch (...) {
      // Nothing is lost: the walk reads what is missing and meets the fault.
    }
  }

  const std::string file_;
  std::shared_ptr<const model::Model>* const model_;
  const std::function<void(const model::Model&)> read_ahead_;
  com::Status status_;
  std::exception_ptr thrown_;
  std::thread thread_;
};

// Has Qt read the font configuration, load the faces the chart's texts use
// (the application's font and its bold) and shape and draw a line of text
// once, which the first drawing of the view would do otherwise. Nothing of
// it is kept but Qt's caches.
void WarmUpFonts() {
  QFont font = QGuiApplication::font();
  (void)QFontMetricsF(font).height();
  QFont bold = font;
  bold.setBold(true);
  (void)QFontMetricsF(bold).height();
  QImage scratch(64, 32, QImage::Format_RGB32);
  QPainter painter(&scratch);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font);
  painter.drawText(QPointF(2, 24), QStringLiteral("Unit 0123"));
}

// Has Qt Charts build and record a small chart of grouped bars once, as the
// view's first drawing would: what a chart's first build costs beyond its
// own scene (Qt Charts' themes, the fonts and glyphs of titles, labels and
// legend) is paid while the repository is still being read. Nothing of it
// is kept but Qt's caches.
//
// A step of it that fails only leaves the view's first drawing to pay for
// it, so no status of it is looked at.
void WarmUpChart() {
  platform::chart::ChartModel model;
  if (!model.SetRows(2).ok() || !model.SetColumns(2).ok()) return;
  model.SetTitle(Text(u"Test Summary"));
  (void)model.SetAxisTitle(0, Text(u"Kind"));
  (void)model.SetAxisTitle(1, Text(u"Number of Tests"));
  for (int32_t r = 1; r <= 2; ++r) {
    (void)model.SetRowLabel(r, 1, Text(u"Unit"));
    (void)model.SetCursorRow(r);
    for (int32_t c = 1; c <= 2; ++c) {
      (void)model.SetColumnLabel(c, 1, Text(u"Pass"));
      (void)model.SetCursorColumn(c);
      (void)model.SetCursorValue(Text(u"12"));
    }
  }
  model.SetLegendVisible(true);
  platform::chart::ChartRenderer renderer;
  (void)renderer.Record(model, QSize(400, 300), 96);
}

// A word as a shell reads it back: quoted when it must be.
std::string ShellWord(const std::string& word) {
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_./:@%+=,-") == std::string::npos;
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The bytes of a file written just now, for standard output.
com::Status ReadBack(const QString& file, QByteArray* bytes) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) {
    return com::Status::IoError("the PDF cannot be read back: " + in.errorString().toStdString());
  }
  *bytes = in.readAll();
  return com::Status::Ok();
}

int RunReport(const Command& self, const Invocation& in, Io& io) {
  const Text kind = Text::FromUtf8(in.arguments()[0]);
  std::string problem;
  const std::string* repo = NamedRepository(in, 1, &problem);
  if (!repo) return UsageError(self, io, problem);
  // Every output is checked before the report runs.
  std::vector<ReportOutput> outputs;
  if (problem = CheckReportOutputs(in, *repo, &outputs); !problem.empty()) {
    return UsageError(self, io, problem);
  }
  const bool output_on_stdout =
      std::any_of(outputs.begin(), outputs.end(),
                  [](const ReportOutput& o) { return o.to_standard_output(); });
  // Standard output carries an output alone; what is printed goes beside it.
  std::ostream& printed = output_on_stdout ? io.err : io.out;
  const auto fail = [&](const std::string& what) {
    io.err << "kiv report: " << MessageForTerminal(what) << '\n';
    return kExitFailure;
  };
  const auto warn = [&](const addins::AddInFailure& failure) {
    io.err << "kiv report: " << MessageForTerminal(failure.message()) << '\n';
  };

  // Declared first, so that they go last, after the application.
  std::shared_ptr<const model::Model> model;
  std::optional<hostobj::HostSession> opened;
  // The file is opened on a thread of its own while this one starts Qt;
  // nothing touches the model before the join.
  const std::string* group_option = in.value("group");
  const bool read_ahead = store::NamesFile(*repo);
  BackgroundOpen open(*repo, &model, [&](const model::Model& opened_model) {
    if (read_ahead) ReadAhead(opened_model, ReportGroup(opened_model, group_option), kind);
  });
  offscreen::HeadlessApplication app;
  WarmUpFonts();
  WarmUpChart();
  if (com::Status s = open.Join(); !s.ok()) return InputFailure(self, io, s);
  hostobj::HostSession& session = opened.emplace(model);
  if (const std::string* path = in.value("group")) {
    if (com::Status s = session.SelectGroup(Text::FromUtf8(*path)); !s.ok()) {
      return Failure(self, io,
                     com::Status::InvalidArgument(
                         *repo + ": " + std::string(s.detail()) +
                         DidYouMean(NearestGroups(*model, *path), QuotedForTerminal)));
    }
  } else if (!model->top_groups().empty()) {
    session.SelectGroupIndex(model->top_groups().front());
  } else {
    return Failure(self, io, com::Status::InvalidData(*repo + ": the repository has no groups"));
  }
  const int32_t group = session.current_group();
  const Text group_path = model->GroupPath(group);
  session.SelectItemIndex(FirstItemBelow(*model, group));

  const std::string registry_path = com::Registry::DefaultPath();
  com::Registry registry;
  if (com::Status s = com::Registry::Load(registry_path, &registry); !s.ok()) {
    return fail(s.message());
  }
  const std::string register_hint =
      "register the component with 'kiv register build/lib/libtallyscope.so' (the registry is " +
      registry_path + ")";
  if (registry.AddIns(addins::kHostName).empty()) {
    return fail("no add-in is registered for Kiv; " + register_hint);
  }

  // Declared before the services that point at them, so they outlive them.
  platform::DesktopPrinter printer;
  printer.ForcePdf(true);  // a report never goes to a real printer
  offscreen::RecordingMessageBox boxes;
  offscreen::RecordingEventFailures failures;
  hostobj::HeadlessViews views;
  session.SetViewHost(&views);
  platform::ScopedServices services(&boxes, nullptr, &printer, &failures);

  const addins::AddIns addins = addins::AddIns::Load(registry, warn);
  if (addins.empty()) return fail("none of the registered add-ins could be created");
  const com::Ref<host::IRepository> repository = session.repository();
  addins.ConnectAll(repository, warn);

  const addins::AddIn* chosen = nullptr;
  addins::MenuEntry entry;
  std::vector<Text> offered;
  for (const addins::AddIn& addin : addins.all()) {
    const std::vector<addins::MenuEntry> menu =
        addin.Menu(repository, addins::kTreeViewLocation, warn);
    if (const addins::MenuEntry* found = addins::FindEntry(menu, kind); found && !chosen) {
      chosen = &addin;
      entry = *found;
    }
    addins::LeafTexts(menu, &offered);
  }
  if (!chosen) {
    std::vector<std::string> names;
    std::string list;
    for (const Text& t : offered) {
      names.push_back(t.ToUtf8());
      list += (list.empty() ? "" : ", ") + Quoted(t);
    }
    std::string why =
        "no add-in offers the report " + Quoted(kind) + " for group " + Quoted(group_path);
    if (const std::string near = DidYouMean(NearestMatches(kind.ToUtf8(), names), QuotedForTerminal);
        !near.empty()) {
      why += near + " (offered: " + list + ")";
    } else if (!offered.empty()) {
      why += "; offered: " + list;
    } else if (session.current_item() < 0) {
      why +=
          ": the group and the groups below it hold no items, and reports are offered only "
          "with a current item";
    } else {
      why += ": the add-ins offer no reports; " + register_hint;
    }
    io.err << "kiv report: " << MessageForTerminal(why) << '\n';
    return kExitUsage;
  }

  const std::size_t views_before = views.views().size();
  if (!chosen->Click(repository, addins::kTreeViewLocation, entry, warn)) return kExitFailure;
  for (const offscreen::RecordingMessageBox::Shown& box : boxes.shown()) {
    io.err << "kiv report: the add-in showed the message " << Quoted(box.prompt) << '\n';
  }
  if (views.views().size() == views_before) return fail("the add-in opened no view");
  const hostobj::HeadlessViews::View& view = views.views().back();

  platform::ChartSnapshot chart;
  if (com::Status s = offscreen::ChartOf(view.control, u"MSChart1", &chart); !s.ok()) {
    return fail("the view " + Quoted(view.title) + " shows no chart: " + s.message());
  }
  std::optional<hostobj::ReportCoverage> coverage;
  if (com::Status s = hostobj::MeasureCoverage(*model, group, kind, chart, &coverage); !s.ok()) {
    return Failure(self, io, s);
  }
  printed << "report " << Quoted(kind) << " of " << MessageForTerminal(*repo) << ", group "
          << Quoted(group_path) << " and the groups below it (add-in " << chosen->class_name()
          << ", window " << Quoted(view.title) << ")\n\n";
  PrintChart(chart, printed);
  if (coverage) {
    std::string note = hostobj::DescribeCoverage(*coverage, Quoted(group_path));
    if (coverage->left_out() > 0) {
      note += std::string(" To count them by status and ") +
              (coverage->tests ? "kind" : "category") + ": kiv info " + ShellWord(*repo) +
              " --group " + ShellWord(group_path.ToUtf8());
    }
    printed << '\n'
            << FillParagraphs(MessageForTerminal(note),
                              HelpWidth(output_on_stdout ? STDERR_FILENO : STDOUT_FILENO));
  }
  if (!outputs.empty()) printed << '\n';

  platform::Picture picture;
  const auto take_picture = [&]() -> com::Status {
    if (!picture.empty()) return com::Status::Ok();
    COM_RETURN_IF_ERROR(platform::clipboard().GetPicture(platform::kPictureFormat, &picture));
    if (picture.empty()) return com::Status::Failed("the drawing left no picture on the clipboard");
    return com::Status::Ok();
  };
  for (const ReportOutput& output : outputs) {
    QByteArray bytes;
    std::string detail;  // of the output, for the line that says it was written
    if (output.option == "png" || output.option == "svg") {
      if (com::Status s = take_picture(); !s.ok()) {
        return fail("the chart's picture cannot be read from the clipboard: " + s.message());
      }
      if (output.option == "png") {
        bytes = platform::RenderPng(picture, kPngScale);
        const QSizeF size = picture.SourceSize() * kPngScale;
        detail = std::to_string(std::lround(size.width())) + " x " +
                 std::to_string(std::lround(size.height())) + " pixels";
        if (bytes.isEmpty()) return fail("the picture cannot be encoded as a PNG of " + detail);
      } else {
        bytes = platform::RenderSvg(picture);
      }
    } else if (output.option == "pdf") {
      QPushButton* print = offscreen::ButtonOf(view.control, "cmdPrint");
      if (!print) return fail("the view has no \"Print\" button");
      // Standard output gets the PDF through a file of this run's own.
      QTemporaryDir scratch;
      if (output.to_standard_output() && !scratch.isValid()) {
        return fail("no temporary folder for the PDF: " + scratch.errorString().toStdString());
      }
      const QString file = output.to_standard_output()
                               ? scratch.filePath(QStringLiteral("chart.pdf"))
                               : FileName(output.file);
      printer.SetPdfFile(file);
      const std::size_t failed_before = failures.failures().size();
      print->click();
      if (failures.failures().size() > failed_before) {
        return fail("printing failed: " + failures.failures()[failed_before].status.message());
      }
      if (printer.last_pdf().isEmpty()) return fail("printing wrote no PDF");
      if (output.to_standard_output()) {
        if (com::Status s = ReadBack(file, &bytes); !s.ok()) return fail(s.message());
      }
    } else {
      const std::string table = output.option == "csv" ? TableCsv(chart)
                                                        : TableJson(kind, group_path, chart, coverage);
      bytes = QByteArray(table.data(), static_cast<qsizetype>(table.size()));
    }
    if (output.to_standard_output()) {
      io.out.write(bytes.constData(), bytes.size());
      printed << "wrote the " << output.format << " to standard output"
              << (detail.empty() ? "" : " (" + detail + ")") << '\n';
      continue;
    }
    if (output.option != "pdf") {
      if (com::Status s = platform::WriteFileAtomically(FileName(output.file), bytes); !s.ok()) {
        return fail(s.message());
      }
    }
    printed << (output.option == "pdf" ? "printed to " : "wrote ") << MessageForTerminal(output.file)
            << " (" << output.format << (detail.empty() ? "" : ", " + detail) << ")\n";
  }
  views.CloseAll();
  return kExitOk;
}

}  // namespace

Command ReportCommand() {
  return {
      .name = "report",
      .summary = "write the chart of a report and its table to files, without a display",
      .usage = "KIND REPO [--group PATH] [--png F] [--svg F] [--pdf F] [--csv F] [--json F]",
      .description =
          "Does what a click on the report entry KIND (\"Tests\", \"Maintenance\") of an "
          "add-in's menu does, in a window that is never shown: the registry's add-ins for Kiv "
          "are loaded and connected to the repository REPO (only read; it may also be named "
          "by --repo), the current group is PATH (group names from the top joined by \"/\"; "
          "the first top-level group by default) and the current item the first item below "
          "it, and the add-in whose menu offers KIND is clicked.\n"
          "\n"
          "Prints the chart's labels and counts, and under them how many of the records below "
          "the group the chart shows and how many it leaves out: a report draws only the "
          "statuses and kinds (or categories) it lists, as 'kiv info REPO --group PATH' shows. "
          "Writes the picture the drawing left on the clipboard as PNG and SVG, presses the "
          "view's \"Print\" with the printer writing to a PDF, and writes the table the chart "
          "draws, with its labels, as CSV (RFC 4180, a header row of the column labels) and "
          "JSON (kind, title, group, axis titles, rows, columns, values, and the records "
          "shown and left out).\n"
          "\n"
          "F is a file, or '-' for standard output, which then carries that output alone (one "
          "at most): what is printed goes to standard error. A file's name ends in the "
          "suffix of its format (.png, .svg, .pdf, .csv, .json), or has no suffix at all: "
          "--png chart.jpg is refused rather than written as a PNG under a JPEG's name. Every "
          "output is checked before the report runs: a folder that does not exist, an output "
          "that is the repository or another output are refused at once.\n"
          "\n"
          "REPO may be a PostgreSQL connection, as for 'kiv import': the report reads the "
          "group's records in one snapshot of the repository.\n"
          "\n"
          "Exit status 2 when REPO, PATH, KIND or an output cannot be used (the error lists "
          "the reports offered, or the nearest groups), 1 when a step of the report fails.",
      .options = {{"repo", "REPO", "the repository to read (instead of the argument REPO)"},
                  {"group", "PATH", "the group to report on (default: the first top-level group)"},
                  {"png", "F", "write the chart as a PNG image to F"},
                  {"svg", "F", "write the chart as an SVG drawing to F"},
                  {"pdf", "F", "print the chart to the PDF file F"},
                  {"csv", "F", "write the drawn table as CSV to F"},
                  {"json", "F", "write the drawn table as JSON to F"}},
      .min_arguments = 1,
      .max_arguments = 2,
      .run = RunReport,
  };
}

}  // namespace kiv::cli
