// What a front-end holds of one instrument through the service library, and the calls it makes on
// it: the symbol with its quote, tick and history subscriptions, a quote snapshot, a tick data
// view, one bar series per period and, when asked, a raw tick buffer; the refresh a front-end does
// when the proxy tells it of new ticks; and the steps of a trading day change.
//
// The host reaches the library only through the public headers and the service object it is
// given, and knows nothing of where the proxy's data come from (nq_replay's market feed, or a
// front-end's own subscriber filling the proxy): the caller tells it how many ticks of the day the
// proxy holds.
//
// Ownership: the host owns every object it creates through the owning handles of
// nqservice/handles.h, and releases them in Release (every view holds its symbol's handle, so the
// symbol goes last whatever the order), also from its destructor. The service must outlive the
// host, and the library must stay loaded until the host is released. Not thread-safe: one thread
// uses a host and everything it holds at a time.
#ifndef NQSERVICE_TOOLS_REPLAY_HOST_INSTRUMENT_HOST_H_
#define NQSERVICE_TOOLS_REPLAY_HOST_INSTRUMENT_HOST_H_

#include <cstdint>
#include <string>
#include <vector>

#include "nqservice/handles.h"
#include "nqservice/nqservice.h"

namespace replay {

// The service as a host reaches it.
struct ServiceEntry {
  NQService::INQService* service = nullptr;
  void (*release)() = nullptr;  // wzNQServiceRelease; may be null
};

// A call the library refused while a host opened its instrument, and what the host goes without.
struct Refusal {
  std::string call;         // "CreateBarSeries(1, 3)"
  std::string consequence;  // "no bars of period 3"
};

class InstrumentHost {
 public:
  // Every view and series is opened for the trades, the tick kind that minute data are built from.
  static constexpr std::int32_t kTickKind = NQService::TickKind::kTrades;

  struct Series {
    std::int32_t period = 0;
    NQService::BarSeriesHandle series;  // never empty while held
  };

  // `periods`: the bar periods (1..16) to subscribe and hold a series of; `tick_buffer`: whether to
  // hold a raw tick buffer as well.
  InstrumentHost(std::string code, std::vector<std::int32_t> periods, bool tick_buffer);
  ~InstrumentHost();  // Release
  InstrumentHost(const InstrumentHost&) = delete;
  InstrumentHost& operator=(const InstrumentHost&) = delete;

  // Opens the symbol through `service` (not null) with the quote and tick subscription and one
  // subscription per period, then the quote snapshot, the tick data view, a bar series per period
  // and the tick buffer. Each call the library refuses is appended to `refusals` and gone without.
  // False when the symbol itself could not be opened (CreateSymbol gave null): nothing is held
  // then. Call once.
  bool Open(NQService::INQService* service, std::vector<Refusal>* refusals);

  // Before the first refresh of the live days: every series loads its history and lays its live
  // part out (Rebuild), and the tick view and the tick buffer fetch whatever the proxy holds.
  void Start();
  // What a front-end does when the proxy tells it of new ticks: the quote snapshot, the tick view
  // (Refresh(ticks, 1); a full Refresh(ticks, 0) while it holds no tick), every series
  // (Update(ticks, 1)) and the tick buffer brought up to `ticks`, the number of the newest tick of
  // the day the proxy holds. Nothing when not opened.
  void Refresh(std::int32_t ticks);
  // What a front-end does when the proxy has started a new trading day `next_day` (YYYYMMDD): the
  // day's ticks are gone and its bars are history. The tick view and buffer are reset, the minute
  // series reload their minutes (their minute view still holds the day that ended), and every
  // series loads its history up to the new day, dropping its live bars. Afterwards nothing the
  // host holds keeps a tick or minute record of the day that ended.
  void DayChange(std::int32_t next_day);
  // Releases the tick buffer, the series, the tick view and the snapshot, removes the
  // subscriptions and releases the symbol. Idempotent.
  void Release();

  const std::string& code() const { return code_; }
  bool opened() const { return static_cast<bool>(symbol_); }
  // The symbol's attribute block and its implied price decimals; null and 0 when not opened.
  const NQService::NQSymbolInfo* info() const { return info_; }
  std::int32_t price_decimals() const { return price_decimals_; }
  // What the host holds; null (or empty) when not opened or refused. Valid until Release.
  NQService::INQQuote* quote() const { return quote_.get(); }
  NQService::INQTickData* ticks() const { return ticks_.get(); }
  NQService::INQTickBuffer* tick_buffer() const { return buffer_.get(); }
  const std::vector<Series>& series() const { return series_; }

 private:
  // Set at construction.
  std::string code_;
  std::vector<std::int32_t> periods_;
  bool want_tick_buffer_;

  // Empty when not opened or refused. The views are declared after the symbol, but each holds a
  // reference to it, so the symbol is released after them in any case.
  NQService::SymbolHandle symbol_;
  NQService::QuoteHandle quote_;
  NQService::TickDataHandle ticks_;
  NQService::TickBufferHandle buffer_;
  std::vector<Series> series_;

  const NQService::NQSymbolInfo* info_ = nullptr;  // the symbol's
  std::int32_t price_decimals_ = 0;
  bool subscribed_ = false;  // the subscriptions were made and are to be removed
};

}  // namespace replay

#endif  // NQSERVICE_TOOLS_REPLAY_HOST_INSTRUMENT_HOST_H_
