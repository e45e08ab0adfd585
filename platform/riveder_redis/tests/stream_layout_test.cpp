// The stream layout: ids, trade entries, definitions and history entries read back what was
// written, and malformed text is refused with a reason.
#include "riveder_redis/stream_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace riveder::redis {
namespace {

TEST(StreamLayout, IdsOrderByDayThenSequenceAndTheDayEndComesLast) {
  const StreamId trade{20240603, 250};
  const StreamId end = StreamId::DayEnd(20240603);
  const StreamId next{20240604, 1};
  EXPECT_LT(trade, end);
  EXPECT_LT(end, next);
  EXPECT_TRUE(end.IsDayEnd());
  EXPECT_EQ(end.Text(), "20240603-18446744073709551615");
  EXPECT_EQ(StreamId::Parse(end.Text()), end);
  for (const char* bad : {"", "1", "-1", "1-", "a-1", "1-b", "1-2-3", "99999999999999999999-1"}) {
    EXPECT_FALSE(StreamId::Parse(bad).has_value()) << bad;
  }
  EXPECT_EQ(TradesKey("TXF06"), "nq:{TXF06}:trades");
  EXPECT_EQ(HistKey("TXF06"), "nq:{TXF06}:hist");
}

TEST(StreamLayout, TradesReadBackAndBadTextIsRefused) {
  EntryTrade a{32402, 1717376402, 58500, 10, 58400, 58600};
  EntryTrade b{90000, 1717400000, -5, 0, NQService::NO_VALUE, NQService::NO_VALUE};
  std::string text;
  AppendTradeText(a, &text);
  text += ';';
  AppendTradeText(b, &text);
  EXPECT_EQ(text, "32402,1717376402,58500,10,58400,58600;90000,1717400000,-5,0,,");
  std::vector<EntryTrade> read;
  std::string why;
  ASSERT_TRUE(ParseTrades(text, &read, &why)) << why;
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].price, 58500);
  EXPECT_EQ(read[0].ask, 58600);
  EXPECT_EQ(read[1].bid, NQService::NO_VALUE);
  EXPECT_EQ(read[1].time_stamp, 1717400000);

  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"", "no trade"},
      {"1,2,3", "fewer than 6"},
      {"1,2,3,4,5,6,7", "more than 6"},
      {"1,2,abc,4,,", "field 3 'abc'"},
      {"1,2,3,4,,x", "field 6 'x'"},
      {"1,2,3,99999999999,,", "field 4"},
      {"1,2,3,4,,;", "fewer than 6"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ParseTrades(c.text, &read, &why)) << c.text;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.text << ": " << why;
  }
}

TEST(StreamLayout, DefinitionsReadBackAndBadOnesAreRefused) {
  InstrumentDef in;
  in.def.code = "TXF06";
  in.def.alt_code = "TXFF4";
  in.def.type = 3;
  in.def.price_decimals = 0;
  in.def.sessions = {8451345, 15000500};
  in.def.lot_multiplier = 200;
  in.def.quote_record_kind = 1;
  in.def.quote_record_size = 96;
  in.def.tick_kinds = {{1, 1, 40, true, false}, {7, 2, 32, false, true}};
  in.lot_size = 1;
  in.reference_price = 20158;
  InstrumentDef back;
  std::string why;
  ASSERT_TRUE(DecodeInstrument(EncodeInstrument(in), &back, &why)) << why;
  EXPECT_EQ(EncodeInstrument(back), EncodeInstrument(in));
  EXPECT_EQ(back.def.tick_kinds[1].extent, true);
  EXPECT_EQ(back.def.sessions[1], 15000500);

  for (const char* bad : {"", "{", "[]", "{\"code\": \"X\"}",
                          R"({"code":"","alt_code":"","type":0,"market_kind":0,"market_sub_kind":0,)"
                          R"("price_decimals":0,"spread_rule_id":0,"sessions":[],"lot_multiplier":0,)"
                          R"("quote_record_kind":1,"quote_record_size":8,"tick_kinds":[],)"
                          R"("lot_size":1,"reference_price":1})"}) {
    EXPECT_FALSE(DecodeInstrument(bad, &back, &why)) << bad;
  }
  std::string long_code = EncodeInstrument(in);
  long_code.replace(long_code.find("TXF06"), 5, "ABCDEFGHIJKLMNOPQRSTU");
  EXPECT_FALSE(DecodeInstrument(long_code, &back, &why));
  EXPECT_NE(why.find("code"), std::string::npos) << why;
}

TEST(StreamLayout, HistoryEntriesReadBackAndIncompleteOnesAreRefused) {
  DayHistory day;
  day.date = 20240603;
  day.close = 601;
  day.quote.assign(96, '\x07');
  for (int p = 1; p <= kPeriods; ++p) {
    HistoryPart& part = day.periods[static_cast<std::size_t>(p - 1)];
    part.first = p;
    part.records.assign(HistoryRecordSize(p) * 2, static_cast<char>(p));
    part.ack_date = 20240603;
  }
  const auto fields = EncodeHistory(day);
  std::vector<std::string_view> views;
  for (const auto& [name, value] : fields) {
    views.push_back(name);
    views.push_back(value);
  }
  DayHistory back;
  std::string why;
  ASSERT_TRUE(DecodeHistory(20240603, views, &back, &why)) << why;
  EXPECT_EQ(back.close, 601);
  EXPECT_EQ(back.quote, day.quote);
  EXPECT_EQ(back.periods[7].first, 8);
  EXPECT_EQ(back.periods[7].records, day.periods[7].records);

  std::vector<std::string_view> torn = views;
  const auto h1 = std::find(torn.begin(), torn.end(), "h1") - torn.begin() + 1;
  torn[h1] = std::string_view(torn[h1].data(), 39);  // not whole 40-byte records
  EXPECT_FALSE(DecodeHistory(20240603, torn, &back, &why));
  EXPECT_NE(why.find("not whole records"), std::string::npos) << why;
  std::vector<std::string_view> missing(views.begin(), views.end() - 2);  // no a16
  EXPECT_FALSE(DecodeHistory(20240603, missing, &back, &why));
  EXPECT_NE(why.find("period 16"), std::string::npos) << why;
}

}  // namespace
}  // namespace riveder::redis
