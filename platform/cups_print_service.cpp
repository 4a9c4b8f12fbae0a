/*
 * Asks CUPS which printers exist and hands it finished PDF files as jobs. Both calls first try to
 * open libcups, so a machine without it gets an ordinary failure answer. When the library cannot
 * be loaded or the server gives no usable answer, the survey lists names from a printcap file
 * beside the problem, so `reach` tells how far the printer list can be relied on.
 */
#include <cups/cups.h>

#include <QFile>
#include <QStringList>
#include <string>

#include "platform/cups_on_demand.h"
#include "platform/print_service.h"

namespace platform {
namespace {

// Where cupsd writes the names of its printers for older programs; it stays
// when the server stops, so it tells what was set up while nothing answers.
constexpr const char* kPrintcaps[] = {"/run/cups/printcap", "/etc/printcap"};

// Takes only the name from a line, up to the first '|' or ':', so "Office|Second floor:rm=host"
// gives "Office". A continuation line that starts with ':' yields an empty name and is dropped. No
// state is read from the file, so each entry is assumed to accept jobs and not to be paused. The
// first file that yields a printer ends the search.
std::vector<PrinterState> PrintcapPrinters() {
  std::vector<PrinterState> printers;
  for (const char* path : kPrintcaps) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
    while (!file.atEnd()) {
      const QString line = QString::fromLocal8Bit(file.readLine()).trimmed();
      if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
      const QString name = line.section(QLatin1Char('|'), 0, 0).section(QLatin1Char(':'), 0, 0);
      if (!name.isEmpty()) printers.push_back({name, true, false, QString()});
    }
    if (!printers.empty()) break;
  }
  return printers;
}

// An option the destination lacks comes back as a null string, so callers compare against a
// definite value.
QString Option(const cups_dest_t& dest, const char* name) {
  const char* value = cupsGetOption(name, dest.num_options, dest.options);
  return value ? QString::fromUtf8(value) : QString();
}

class CupsPrintService final : public PrintService {
 public:
  PrintSurvey Survey() override {
    PrintSurvey survey;
    survey.service = QStringLiteral("CUPS");
    if (std::string why; !OpenCups(&why)) {
      survey.reach = PrintSurvey::Reach::kFailed;
      survey.problem = QString::fromStdString(why);
      survey.printers = PrintcapPrinters();
      return survey;
    }
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    // Read before any other libcups call, since it holds the outcome of the latest request only.
    const ipp_status_t error = cupsLastError();
    // With no printer set up the server answers "not found", which is an
    // answer; anything else without printers means it was not reached.
    if (count == 0 && error > IPP_STATUS_OK_EVENTS_COMPLETE && error != IPP_STATUS_ERROR_NOT_FOUND) {
      survey.reach = error == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ? PrintSurvey::Reach::kNotRunning
                                                                   : PrintSurvey::Reach::kFailed;
      survey.problem = QString::fromUtf8(cupsLastErrorString());
      survey.printers = PrintcapPrinters();
      return survey;
    }
    survey.reach = PrintSurvey::Reach::kAnswered;
    for (int i = 0; i < count; ++i) {
      const cups_dest_t& dest = dests[i];
      if (dest.instance) continue;  // a saved set of options, not a printer
      PrinterState printer;
      printer.name = QString::fromUtf8(dest.name);
      // A missing option counts as accepting; only an explicit "false" turns it off.
      printer.accepting = Option(dest, "printer-is-accepting-jobs") != QLatin1String("false");
      printer.paused = Option(dest, "printer-state") == QLatin1String("5");
      const QString reasons = Option(dest, "printer-state-reasons");
      if (reasons != QLatin1String("none")) printer.reasons = reasons;
      if (dest.is_default) survey.default_printer = printer.name;
      survey.printers.push_back(printer);
    }
    // The survey holds QString copies of the names and reasons, so nothing in it points into the
    // array freed here.
    cupsFreeDests(count, dests);
    return survey;
  }

  com::Status Submit(const QString& printer, const QString& pdf_file, const QString& title,
                     int* job) override {
    if (std::string why; !OpenCups(&why)) {
      *job = 0;
      return com::Status::IoError("the printer \"" + printer.toStdString() +
                                  "\" did not take the job: " + why);
    }
    *job = cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.toUtf8().constData(),
                          QFile::encodeName(pdf_file).constData(), title.toUtf8().constData(), 0,
                          nullptr);
    // Job numbers are positive; 0 means refusal, and its reason must be fetched before another
    // libcups call replaces it.
    if (*job > 0) return com::Status::Ok();
    return com::Status::IoError("the printer \"" + printer.toStdString() +
                                "\" did not take the job: " + cupsLastErrorString());
  }
};

}  // namespace

PrintService& cups_print_service() {
  static CupsPrintService instance;
  return instance;
}

}  // namespace platform
