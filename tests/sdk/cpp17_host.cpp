// A host built as C++17 from the public headers alone: the names of constants.h work in constant
// expressions, the handles and the slots compile and run, and the old NotifyType names still
// compile. Exit code 0 when every check holds.
#include <cstdio>
#include <string>

#include "nqservice/nqservice.h"

namespace {

using namespace NQService;

static_assert(__cplusplus == 201703L, "built as C++17");
static_assert(ClassOfPeriod(Period::kTicks) == PeriodClass::kTick);
static_assert(ClassOfPeriod(Period::kMinute60) == PeriodClass::kMinute);
static_assert(ClassOfPeriod(Period::kYear) == PeriodClass::kDay);
static_assert(PeriodSeconds(Period::kMinute15) == 900 && PeriodSeconds(17) == 0);
static_assert(BarRecordSize(Period::kTicks) == sizeof(NQHistTickRecord));
static_assert(BarRecordSize(Period::kWeek) == sizeof(NQHistBarRecord));
static_assert(IsMultiDayPeriod(Period::kWeekAlt) && !IsMultiDayPeriod(Period::kDayAlt));
static_assert(!IsPeriod(0) && IsPeriod(Period::kLast));
static_assert(NOTIFY_4 == NOTIFY_ITEM_TABLE && NOTIFY_41 == NOTIFY_RECORD_ALT);
static_assert(NotifyRecord::kItemTableSize == 156);
constexpr std::int32_t kSessionValues[] = {9001330};
constexpr TradingSessions kSessions = ParseSessions(kSessionValues, 1);
static_assert(kSessions.count == 1 && SessionBarsPerDay(kSessions, 60) == 270);

int failures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "C++17 host: %s failed\n", what);
    ++failures;
  }
}

}  // namespace

int main() {
  INQService* service = wzNQServiceGetNQService(std::string("cpp17-host"));
  {
    // The stand-in proxy's store is empty: no symbol, so empty handles all the way down.
    const SymbolHandle symbol(service->CreateSymbol("2330"));
    Check(!symbol, "an unknown code gives an empty handle");
    Check(!symbol.CreateBarSeries(TickKind::kTrades, Period::kDay), "no view of no symbol");
    const QuoteListHandle list(service->CreateQuoteList("2330,2317"));
    Check(static_cast<bool>(list), "a symbol list");
    list->Register();
    Check(list->GetCount() == 0 && !list.GetAt(0), "a list of unknown codes holds no symbol");
  }
  INQFormatter* formatter = service->GetFormatter();
  Check(formatter->FormatPrice(123456, kPriceBase, 4, 2) == "12.34", "FormatPrice");
  Check(formatter->FormatDate(20240315, DateTimeStyle::kYearMonthDay) == "2024/03/15",
        "FormatDate");
  Check(formatter->FormatTime(34215, DateTimeStyle::kHourMinuteSecond) == "09:30:15", "FormatTime");
  wzNQServiceRelease();
  if (failures == 0) std::printf("C++17 host: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
