// Umbrella header: everything a host compiles against (C++17 or later). The library is loaded into
// the host's process; the host links the three functions of nqservice/service.h (or looks them up
// with dlopen) and reaches everything else through the slots of the interfaces.
//
// Where a host starts
// -------------------
// 1. wzNQServiceGetNQService(identity) returns the one INQService and sets the client identity
//    that every symbol and symbol list passes to the data proxy. Call it before anything else.
// 2. CreateSymbol(code) opens an instrument (hold it in a SymbolHandle, nqservice/handles.h).
//    Subscribe what its views need (INQSymbol's Add* slots, Subscribe; each view in
//    nqservice/views.h says which): the proxy keeps only subscribed data up to date.
// 3. Create the views, refresh them when the proxy has new data (the library has no notification
//    of its own: a view copies what the proxy holds when it is refreshed), and read them.
// 4. Release every view before its symbol (the handles do), and remove the symbol's subscriptions
//    before releasing it: Release does not remove them.
// 5. At shutdown, wzNQServiceRelease: it frees the formatter, whose pointer is then invalid.
// The numbers the slots take (periods, tick kinds, field ids, styles) are named in
// nqservice/constants.h. The version is in nqservice/version.h, what versions work together in
// docs/compatibility.md. A build with -DNQ_CHECKED=ON reports misuse of released objects.
//
// What a host must know first
// ---------------------------
// - Time zone. The library breaks every time stamp down in the process's local time zone, as the
//   C library's localtime_r sees it: the quote's time stamp (QuoteField::kTimeStamp) into the trade
//   date and the times of live bars, and the time FormatDateFromTime shows. That zone must be the
//   exchange's. The C library reads TZ at its first breakdown and again only in tzset(): set TZ
//   before the first call, or call tzset() after changing it. A process has one zone, so a host
//   showing instruments of exchanges in different zones gets every live bar dated in that one
//   zone: it runs each zone's instruments in a process of its own.
// - Spread rules. The formatter reads the proxy's spread-rule table once, when it is created: at
//   the first GetFormatter or GetSpreadRules, or when a bar series first writes a live bar (its
//   prices go through the formatter), whichever comes first. The rules must be at the proxy by
//   then; rules that arrive later are read only after wzNQServiceRelease, by the next formatter.
//   Without rules every tick size is 1 and prices show the symbol's price decimals (none for a
//   symbol of market kind 0).
// - Volumes. A tick bar (period 1) holds the tick's volume, a minute bar (periods 2..7) the sum of
//   its minute records' volumes, both in the proxy's units; a live day-class bar (8..16) holds the
//   quote's total volume, multiplied by the symbol's lot multiplier when its symbol type is
//   kSymbolTypeLots (7); history bars hold what the proxy's history holds (INQBarSeries in
//   nqservice/views.h).
// - Minute bars. A live day's minute bars cover every bar window up to the newest minute, traded or
//   not (an empty one shows volume 0 and the prices of the bar before it); history minute bars are
//   what the proxy keeps, which may be the traded windows only.
// - Dates and times of bars. A bar's date is its trade date and its time lies on that trading
//   day's clock, which runs past 24:00 after midnight; nqservice/views.h (INQBarSeries) says how
//   they become a moment, with the rule of nqservice/trading_day.h.
// - Threads. The service is safe for use from any thread; a symbol and its views are used by one
//   thread at a time; observers are called on the thread that fires the event.
// - Results. 1 and 0 mean success and failure, null no object, NO_VALUE (INT32_MIN) a field
//   without a value, "--" a text that cannot be shown. No exception leaves the library.
// - Toolchain. The entry point takes, and formatter slots return, std::string of libstdc++'s C++11
//   ABI: build the host with libstdc++ and _GLIBCXX_USE_CXX11_ABI=1 (the default).
#ifndef NQSERVICE_NQSERVICE_H_
#define NQSERVICE_NQSERVICE_H_

#include "nqservice/constants.h"
#include "nqservice/formatter.h"
#include "nqservice/handles.h"
#include "nqservice/observer.h"
#include "nqservice/service.h"
#include "nqservice/symbol.h"
#include "nqservice/types.h"
#include "nqservice/version.h"
#include "nqservice/views.h"

#endif  // NQSERVICE_NQSERVICE_H_
