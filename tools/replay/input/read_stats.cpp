/*
 * Gives the fixed texts for skipped rows and for trades outside the sessions, and a message writer
 * that puts one line on stderr.
 */
#include "replay/input/read_stats.h"

#include <cstdio>

namespace replay {

const char* RowProblemName(RowProblem problem) {
  switch (problem) {
    case RowProblem::kCells:
      return "cell count";
    case RowProblem::kLongLine:
      return "line too long";
    case RowProblem::kQuote:
      return "bad quoting";
    case RowProblem::kCode:
      return "unknown code";
    case RowProblem::kDate:
      return "bad date";
    case RowProblem::kTime:
      return "bad time";
    case RowProblem::kDatetime:
      return "bad datetime";
    case RowProblem::kClockGap:
      return "time skipped by a clock change";
    case RowProblem::kPrice:
      return "bad price";
    case RowProblem::kVolume:
      return "bad volume";
    case RowProblem::kBid:
      return "bad bid";
    case RowProblem::kAsk:
      return "bad ask";
    case RowProblem::kDayRange:
      return "trading day past 9999";
    case RowProblem::kDayOver:
      return "out of order";
  }
  // Only a value outside the enumerators gets here; with no default in the switch, a compiler can
  // warn when a new kind has no name.
  return "bad row";
}

const char* OffSessionName(OffSession kind) {
  switch (kind) {
    case OffSession::kBeforeOpen:
      return "before the open";
    case OffSession::kBreak:
      return "in a break between sessions";
    case OffSession::kAfterClose:
      return "after the close";
    case OffSession::kNoSession:
      return "on a day without a session";
  }
  return "outside the sessions";
}

// Passing the line as an argument to %s, not as the format, keeps a percent sign in it from being
// read as a conversion.
void PrintToStderr(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace replay
