/*
 * Decides where a document goes from a survey, through checks that each return early: the
 * service's answer, the list of printers, the default among them, then whether that one accepts
 * jobs. The first three failures keep the PDF set at the start and differ only in the reason. The
 * order matters, as each check relies on those before it.
 */
#include "platform/print_service.h"

#include <QStringList>
#include <algorithm>

namespace platform {
namespace {

QString Quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// "the printer "A" is" / "the printers "A" and "B" are"
QString PrintersAre(const std::vector<PrinterState>& printers) {
  QStringList names;
  for (const PrinterState& p : printers) names << Quoted(p.name);
  if (names.size() == 1) return QStringLiteral("the printer %1 is").arg(names[0]);
  // Needs at least one name, which the callers check first. Three names read as "A", "B" and "C".
  const QString last = names.takeLast();
  return QStringLiteral("the printers %1 and %2 are").arg(names.join(QStringLiteral(", ")), last);
}

}  // namespace

PrintPlan PlanPrint(const PrintSurvey& survey) {
  PrintPlan plan;
  plan.where = PrintPlan::Where::kPdf;
  if (survey.reach != PrintSurvey::Reach::kAnswered) {
    const QString service = survey.service.isEmpty()
                                ? QStringLiteral("the print service")
                                : QStringLiteral("the print service (%1)").arg(survey.service);
    const QString what = survey.reach == PrintSurvey::Reach::kNotRunning
                             ? service + QStringLiteral(" is not running")
                             : service + QStringLiteral(" did not answer (%1)").arg(survey.problem);
    // Printers may be listed even though the service gave no answer; naming them tells the user
    // that setup is not what is lacking.
    plan.reason = survey.printers.empty()
                      ? what
                      : PrintersAre(survey.printers) + QStringLiteral(" set up, but ") + what;
    return plan;
  }
  if (survey.printers.empty()) {
    plan.reason = QStringLiteral("no printer is set up");
    return plan;
  }
  const auto chosen =
      std::find_if(survey.printers.begin(), survey.printers.end(),
                   [&](const PrinterState& p) { return p.name == survey.default_printer; });
  // The default may name a printer absent from the list, so `chosen` is dereferenced only after
  // this test.
  if (survey.default_printer.isEmpty() || chosen == survey.printers.end()) {
    plan.reason = PrintersAre(survey.printers) +
                  QStringLiteral(" set up, but none is chosen as the default printer");
    return plan;
  }
  const QString why = chosen->reasons.isEmpty() ? QString()
                                                : QStringLiteral(" (%1)").arg(chosen->reasons);
  // Tested before the pause: a printer that is both paused and not accepting is refused.
  if (!chosen->accepting) {
    plan.where = PrintPlan::Where::kRefused;
    plan.reason = QStringLiteral("the printer %1 is not accepting jobs%2")
                      .arg(Quoted(chosen->name), why);
    return plan;
  }
  plan.where = PrintPlan::Where::kPrinter;
  plan.printer = chosen->name;
  if (chosen->paused) {
    // Avoids "paused (paused)"; other reasons are still shown in brackets.
    const QString more = chosen->reasons == QLatin1String("paused") ? QString() : why;
    plan.reason = QStringLiteral("the printer is paused%1: the job waits in its queue").arg(more);
  }
  return plan;
}

}  // namespace platform
