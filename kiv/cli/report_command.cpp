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
// The repository file is opened, its group resolved (once: the session and
// the read-ahead take the same one) and the records the report counts read,
// on a thread of its own while Qt starts, reads its fonts and builds a first
// chart, the longest steps before the report can run; the model is touched
// only after the thread is joined, and a file that cannot be opened is
// reported first, as if it had been opened before anything else.
//
// The phases, each a function: check the request (arguments and outputs),
// open and resolve the group, connect the add-ins, click the report, print
// what the view shows, write the outputs.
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

#include "com/atomic_file.h"
#include "com/registry.h"
#include "graphdata/report_kinds.h"
#include "kiv/addins/addins.h"
#include "kiv/cli/drawn_commands.h"
#include "kiv/cli/group_option.h"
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

// The first item below `group` (or the whole repository): its own items
// first, then each sub-group's in turn, as a walk meets them.
int32_t FirstItemBelow(const model::Model& model, int32_t group) {
  std::vector<int32_t> stack;
  if (group == hostobj::kWholeRepository) {
    stack.assign(model.top_groups().rbegin(), model.top_groups().rend());
  } else {
    stack.push_back(group);
  }
  while (!stack.empty()) {
    const model::Model::Group& g = model.group(stack.back());
    stack.pop_back();
    if (!g.items.empty()) return g.items.front();
    for (auto it = g.groups.rbegin(); it != g.groups.rend(); ++it) stack.push_back(*it);
  }
  return -1;
}

std::string Quoted(const Text& text) { return QuotedForTerminal(text.ToUtf8()); }

// The group a report walks, resolved once, as soon as the repository is
// open: the one --group names (kWholeRepository for "/"), else the first at
// the top.
struct ReportGroup {
  com::Status found;  // why there is none, as the command says it
  int32_t index = -1;
  Text path;          // from the top, as the report names it ("/": the whole)
  bool whole() const { return index == hostobj::kWholeRepository; }
  // How the texts name what was counted.
  std::string counted() const {
    return whole() ? Quoted(path) + " (the whole repository)" : Quoted(path);
  }
};

ReportGroup ResolveGroup(const model::Model& model, const std::string& repository,
                         const std::string* path) {
  ReportGroup group;
  if (path) {
    group.found = FindGroupOption(model, repository, *path, &group.index);
    if (!group.found.ok()) return group;
  } else if (!model.top_groups().empty()) {
    group.index = model.top_groups().front();
  } else {
    group.found = com::Status::InvalidData(repository + ": the repository has no groups");
    return group;
  }
  group.path = group.whole() ? Text(u"/") : model.GroupPath(group.index);
  return group;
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
  const int32_t item = FirstItemBelow(model, group);
  if (item < 0) return;
  com::Status read;
  if (kind == Text(graphdata::kTestsReport)) {
    const model::TestRecords* records = nullptr;
    read = model.TestsOf(item, &records, group);
  } else if (kind == Text(graphdata::kMaintenanceReport)) {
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

// What the command line asks of a report, checked before anything runs.
struct ReportRequest {
  Text kind;
  std::string repository;
  const std::string* group = nullptr;  // --group, when given
  std::vector<ReportOutput> outputs;
  bool output_on_stdout = false;  // then what is printed goes to standard error
};

// A report, phase by phase: open the repository and resolve its group while
// Qt starts; click the report in the session's add-ins; print what the view
// shows; write its outputs. Each phase answers the exit status that ends the
// command, or nullopt to go on.
//
// The members are declared in the order in which they must be made, so that
// they go in the reverse one: the repository and its session last, after the
// application; the services and the add-ins before the views and the
// printer they point at.
class ReportRun {
 public:
  ReportRun(const Command& self, Io& io, ReportRequest request)
      : self_(self), io_(io), request_(std::move(request)),
        printed_(request_.output_on_stdout ? io.err : io.out) {}

  int Run() {
    if (std::optional<int> exit = Open()) return *exit;
    if (std::optional<int> exit = Connect()) return *exit;
    if (std::optional<int> exit = Click()) return *exit;
    if (std::optional<int> exit = Print()) return *exit;
    if (std::optional<int> exit = WriteOutputs()) return *exit;
    views_.CloseAll();
    return kExitOk;
  }

 private:
  int Fail(const std::string& what) {
    io_.err << "kiv report: " << MessageForTerminal(what) << '\n';
    return kExitFailure;
  }
  void Warn(const addins::AddInFailure& failure) {
    io_.err << "kiv report: " << MessageForTerminal(failure.message()) << '\n';
  }
  addins::FailureSink Warnings() {
    return [this](const addins::AddInFailure& failure) { Warn(failure); };
  }

  // The repository file is opened on a thread of its own while this one
  // starts Qt, and its group resolved (and, over a file, the group's records
  // read ahead) there; nothing touches the model before the join.
  std::optional<int> Open() {
    const bool read_ahead = store::NamesFile(request_.repository);
    {
      BackgroundOpen open(request_.repository, &model_, [&](const model::Model& model) {
        group_ = ResolveGroup(model, request_.repository, request_.group);
        if (read_ahead && group_->found.ok()) ReadAhead(model, group_->index, request_.kind);
      });
      app_.emplace();
      WarmUpFonts();
      WarmUpChart();
      if (com::Status s = open.Join(); !s.ok()) return InputFailure(self_, io_, s);
    }
    // Not resolved on the opening's thread only when that thread failed to.
    if (!group_) group_ = ResolveGroup(*model_, request_.repository, request_.group);
    if (!group_->found.ok()) return Failure(self_, io_, group_->found);
    hostobj::HostSession& session = session_.emplace(model_);
    session.SelectGroupIndex(group_->index);
    session.SelectItemIndex(FirstItemBelow(*model_, group_->index));
    return std::nullopt;
  }

  // The registry's add-ins, connected to the session's repository, with the
  // headless window's services around them.
  std::optional<int> Connect() {
    const std::string registry_path = com::Registry::DefaultPath();
    com::Registry registry;
    if (com::Status s = com::Registry::Load(registry_path, &registry); !s.ok()) {
      return Fail(s.message());
    }
    register_hint_ =
        "register the component with 'kiv register build/lib/libtallyscope.so' (the registry "
        "is " +
        registry_path + ")";
    if (registry.AddIns(addins::kHostName).empty()) {
      return Fail("no add-in is registered for Kiv; " + register_hint_);
    }

    printer_.ForcePdf(true);  // a report never goes to a real printer
    session_->SetViewHost(&views_);
    services_.emplace(&boxes_, nullptr, &printer_, &failures_);

    addins_ = addins::AddIns::Load(registry, Warnings());
    if (addins_.empty()) return Fail("none of the registered add-ins could be created");
    repository_ = session_->repository();
    addins_.ConnectAll(repository_, Warnings());
    return std::nullopt;
  }

  // The add-in whose menu offers the report is clicked; the view it opens is
  // the report's.
  std::optional<int> Click() {
    const addins::AddIn* chosen = nullptr;
    addins::MenuEntry entry;
    std::vector<Text> offered;
    for (const addins::AddIn& addin : addins_.all()) {
      const std::vector<addins::MenuEntry> menu =
          addin.Menu(repository_, addins::kTreeViewLocation, Warnings());
      if (const addins::MenuEntry* found = addins::FindEntry(menu, request_.kind);
          found && !chosen) {
        chosen = &addin;
        entry = *found;
      }
      addins::LeafTexts(menu, &offered);
    }
    if (!chosen) return NotOffered(offered);

    const std::size_t views_before = views_.views().size();
    if (!chosen->Click(repository_, addins::kTreeViewLocation, entry, Warnings())) {
      return kExitFailure;
    }
    for (const offscreen::RecordingMessageBox::Shown& box : boxes_.shown()) {
      io_.err << "kiv report: the add-in showed the message " << Quoted(box.prompt) << '\n';
    }
    if (views_.views().size() == views_before) return Fail("the add-in opened no view");
    view_ = &views_.views().back();
    addin_class_ = chosen->class_name();
    return std::nullopt;
  }

  // No add-in offers the report: the nearest of those offered, or why there
  // are none.
  int NotOffered(const std::vector<Text>& offered) {
    std::vector<std::string> names;
    std::string list;
    for (const Text& t : offered) {
      names.push_back(t.ToUtf8());
      list += (list.empty() ? "" : ", ") + Quoted(t);
    }
    std::string why = "no add-in offers the report " + Quoted(request_.kind) + " for group " +
                      group_->counted();
    if (const std::string near =
            DidYouMean(NearestMatches(request_.kind.ToUtf8(), names), QuotedForTerminal);
        !near.empty()) {
      why += near + " (offered: " + list + ")";
    } else if (!offered.empty()) {
      why += "; offered: " + list;
    } else if (session_->current_item() < 0) {
      why +=
          ": the group and the groups below it hold no items, and reports are offered only "
          "with a current item";
    } else {
      why += ": the add-ins offer no reports; " + register_hint_;
    }
    io_.err << "kiv report: " << MessageForTerminal(why) << '\n';
    return kExitUsage;
  }

  // What the view's chart shows, and how many of the records below the
  // group it shows and leaves out.
  std::optional<int> Print() {
    if (com::Status s = offscreen::ChartOf(view_->control, u"MSChart1", &chart_); !s.ok()) {
      return Fail("the view " + Quoted(view_->title) + " shows no chart: " + s.message());
    }
    if (com::Status s = hostobj::MeasureCoverage(*model_, group_->index, request_.kind, chart_,
                                                 &coverage_);
        !s.ok()) {
      return Failure(self_, io_, s);
    }
    printed_ << "report " << Quoted(request_.kind) << " of "
             << MessageForTerminal(request_.repository)
             << (group_->whole() ? ", the whole repository"
                                 : ", group " + Quoted(group_->path) + " and the groups below it")
             << " (add-in " << addin_class_ << ", window "
             << Quoted(view_->title) << ")\n\n";
    PrintChart(chart_, printed_);
    if (coverage_) {
      std::string note = hostobj::DescribeCoverage(*coverage_, group_->counted());
      if (coverage_->left_out() > 0) {
        note += std::string(" To count them by status and ") +
                (coverage_->tests ? "kind" : "category") + ": kiv info " +
                ShellWord(request_.repository) + " --group " +
                ShellWord(group_->path.ToUtf8());
      }
      printed_ << '\n'
               << FillParagraphs(MessageForTerminal(note),
                                 HelpWidth(request_.output_on_stdout ? STDERR_FILENO
                                                                     : STDOUT_FILENO));
    }
    if (!request_.outputs.empty()) printed_ << '\n';
    return std::nullopt;
  }

  // Each output, made from the view (its picture, its print) or from the
  // table its chart draws, and written (report_outputs.h).
  std::optional<int> WriteOutputs() {
    for (const ReportOutput& output : request_.outputs) {
      QByteArray bytes;
      std::string detail;  // of the output, for the line that says it was written
      if (output.option == "png" || output.option == "svg") {
        if (com::Status s = TakePicture(); !s.ok()) {
          return Fail("the chart's picture cannot be read from the clipboard: " + s.message());
        }
        if (output.option == "png") {
          bytes = platform::RenderPng(picture_, kPngScale);
          const QSizeF size = picture_.SourceSize() * kPngScale;
          detail = std::to_string(std::lround(size.width())) + " x " +
                   std::to_string(std::lround(size.height())) + " pixels";
          if (bytes.isEmpty()) return Fail("the picture cannot be encoded as a PNG of " + detail);
        } else {
          bytes = platform::RenderSvg(picture_);
        }
      } else if (output.option == "pdf") {
        if (std::optional<int> exit = PrintPdf(output, &bytes)) return exit;
        if (!output.to_standard_output()) {
          SayPrinted(output, detail, printed_);
          continue;
        }
      } else {
        const std::string table =
            output.option == "csv" ? TableCsv(chart_)
                                   : TableJson(request_.kind, group_->path, chart_, coverage_);
        bytes = QByteArray(table.data(), static_cast<qsizetype>(table.size()));
      }
      const std::string_view written(bytes.constData(), static_cast<std::size_t>(bytes.size()));
      if (com::Status s = WriteOutput(output, written, detail, io_.out, printed_); !s.ok()) {
        return Fail(s.detail().empty() ? s.message() : std::string(s.detail()));
      }
    }
    return std::nullopt;
  }

  // The picture the drawing left on the clipboard, taken once.
  com::Status TakePicture() {
    if (!picture_.empty()) return com::Status::Ok();
    COM_RETURN_IF_ERROR(platform::clipboard().GetPicture(platform::kPictureFormat, &picture_));
    if (picture_.empty()) return com::Status::Failed("the drawing left no picture on the clipboard");
    return com::Status::Ok();
  }

  // A press of the view's own "Print", the printer writing the PDF to the
  // output's file; for standard output, to a file of this run's own, whose
  // bytes come back in *bytes.
  std::optional<int> PrintPdf(const ReportOutput& output, QByteArray* bytes) {
    QPushButton* print = offscreen::ButtonOf(view_->control, "cmdPrint");
    if (!print) return Fail("the view has no \"Print\" button");
    QTemporaryDir scratch;
    if (output.to_standard_output() && !scratch.isValid()) {
      return Fail("no temporary folder for the PDF: " + scratch.errorString().toStdString());
    }
    const QString file = output.to_standard_output() ? scratch.filePath(QStringLiteral("chart.pdf"))
                                                     : FileName(output.file);
    printer_.SetPdfFile(file);
    const std::size_t failed_before = failures_.failures().size();
    print->click();
    if (failures_.failures().size() > failed_before) {
      return Fail("printing failed: " + failures_.failures()[failed_before].status.message());
    }
    if (printer_.last_pdf().isEmpty()) return Fail("printing wrote no PDF");
    if (output.to_standard_output()) {
      if (com::Status s = ReadBack(file, bytes); !s.ok()) return Fail(s.message());
    }
    return std::nullopt;
  }

  const Command& self_;
  Io& io_;
  const ReportRequest request_;
  std::ostream& printed_;

  std::shared_ptr<const model::Model> model_;
  std::optional<ReportGroup> group_;
  std::optional<hostobj::HostSession> session_;
  std::optional<offscreen::HeadlessApplication> app_;
  platform::DesktopPrinter printer_;
  offscreen::RecordingMessageBox boxes_;
  offscreen::RecordingEventFailures failures_;
  hostobj::HeadlessViews views_;
  std::optional<platform::ScopedServices> services_;
  addins::AddIns addins_;
  com::Ref<host::IRepository> repository_;
  std::string register_hint_;  // what to do when the registry offers nothing
  const hostobj::HeadlessViews::View* view_ = nullptr;
  std::string addin_class_;
  platform::ChartSnapshot chart_;
  std::optional<hostobj::ReportCoverage> coverage_;
  platform::Picture picture_;
};

// The report's arguments and outputs; every output is checked before the
// report runs.
std::optional<int> CheckRequest(const Command& self, const Invocation& in, Io& io,
                                ReportRequest* request) {
  request->kind = Text::FromUtf8(in.arguments()[0]);
  std::string problem;
  const std::string* repo = NamedRepository(in, 1, &problem);
  if (!repo) return UsageError(self, io, problem);
  request->repository = *repo;
  if (problem = CheckReportOutputs(in, *repo, &request->outputs); !problem.empty()) {
    return UsageError(self, io, problem);
  }
  request->output_on_stdout = AnyToStandardOutput(request->outputs);
  request->group = in.value("group");
  return std::nullopt;
}

}  // namespace

int RunReport(const Command& self, const Invocation& in, Io& io) {
  ReportRequest request;
  if (std::optional<int> exit = CheckRequest(self, in, io, &request)) return *exit;
  return ReportRun(self, io, std::move(request)).Run();
}

}  // namespace kiv::cli
