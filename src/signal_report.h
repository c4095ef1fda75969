// What a signal that ends the run says once the header has changed: the
// line is kept here, and armed and disarmed by the platform's critical
// section, which holds signals while the header changes.
#ifndef NUMRA_SIGNAL_REPORT_H_
#define NUMRA_SIGNAL_REPORT_H_

#include <string>

namespace numra {

/// Keeps `line` for the header's change: once the header has changed, a
/// signal (Ctrl-C or Ctrl-Break on Windows) that ends the process writes it
/// to standard error first, until the process ends or endSignalReport().
void setSignalReport(const std::string& line);

/// Ends what setSignalReport() began: a signal then ends the process as it
/// would have.
void endSignalReport();

/// Called after the run's last output: a signal that has waited for it
/// since the header changed now ends the process as it would have, after
/// the report.
void releaseWaitingSignals();

}  // namespace numra

#endif  // NUMRA_SIGNAL_REPORT_H_
