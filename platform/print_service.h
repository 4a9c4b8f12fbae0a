// PrintService: the system's print service as the desktop printer sees it,
// and where the printer sends a document from what it finds there.
//
// Before a document starts, the printer surveys the service: whether it
// answers, which printers are set up, which one is the default and whether
// that one takes jobs. PlanPrint turns the survey into where the document
// goes: to the default printer; into a PDF file instead, with the reason in
// the words of what was found ("no printer is set up", "the printer "Office"
// is set up, but the print service (CUPS) is not running"); or nowhere, when
// the default printer refuses jobs, which the printer reports as its
// failure. A finished document is handed to the service as a PDF file, and
// the service answers with the job's number or its refusal.
//
// The desktop's service is CUPS (cups_print_service()). Tests put a service
// of their own in place (DesktopPrinter::SetService), so that none of them
// needs a running print service.
#ifndef TALLYSCOPE_PLATFORM_PRINT_SERVICE_H_
#define TALLYSCOPE_PLATFORM_PRINT_SERVICE_H_

#include <QString>
#include <vector>

#include "com/status.h"

namespace platform {

struct PrinterState {
  QString name;
  bool accepting = true;  // takes jobs into its queue
  bool paused = false;    // its queue is held: jobs wait in it
  QString reasons;        // the service's reasons for its state; "" when none
};

struct PrintSurvey {
  enum class Reach {
    kAnswered,    // the service answered; `printers` is what it has
    kNotRunning,  // nothing answers where the service should be
    kFailed,      // it could not be asked: `problem` says why
  };
  QString service;  // its name ("CUPS"), when known
  Reach reach = Reach::kNotRunning;
  QString problem;
  // What is set up. When the service did not answer, the printers it had
  // set up when it last ran, as far as they can be read without it.
  std::vector<PrinterState> printers;
  QString default_printer;  // "" when none is chosen (or none could be known)
};

struct PrintPlan {
  enum class Where { kPrinter, kPdf, kRefused };
  Where where = Where::kPdf;
  QString printer;  // kPrinter: the printer's name
  // kPdf: why not a printer; kRefused: the refusal; kPrinter: what the user
  // may want to know of it ("it is paused: the job waits in its queue"), or
  // "". A phrase, to go after "because" or stand as a sentence.
  QString reason;
};

PrintPlan PlanPrint(const PrintSurvey& survey);

class PrintService {
 public:
  virtual ~PrintService() = default;

  virtual PrintSurvey Survey() = 0;
  // Hands `pdf_file` to `printer` as one job titled `title` and sets *job to
  // the job's number. A refusal is an IoError naming the printer and the
  // service's reason.
  virtual com::Status Submit(const QString& printer, const QString& pdf_file,
                             const QString& title, int* job) = 0;
};

// The CUPS client's view of the print service (the local server, or the one
// the user's CUPS settings name).
PrintService& cups_print_service();

}  // namespace platform

#endif  // TALLYSCOPE_PLATFORM_PRINT_SERVICE_H_
