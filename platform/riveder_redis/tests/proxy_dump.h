// What the 27 proxy functions answer for a set of instruments, as text: the test's way to compare
// the store of a subscriber over Redis with the store of an in-process replay, record for record.
//
// Links against whichever libriveder.so the program is built with (the stand-in or the Redis
// build); calls only the functions of src/proxy/riveder.h. Handles and registration numbers are
// left out (they count the calls a program made), everything the data functions answer is in.
#ifndef NQSERVICE_PLATFORM_RIVEDER_REDIS_TESTS_PROXY_DUMP_H_
#define NQSERVICE_PLATFORM_RIVEDER_REDIS_TESTS_PROXY_DUMP_H_

#include <string>
#include <vector>

namespace riveder::redis::testing {

// For each code, in order: the base attributes, the lot sizes, the quote with its current indexes,
// every record of each listed tick kind with the update ranges of a few windows, the minute records
// and every period's history with its count and acknowledged date; then the spread rule table.
// Records as hex, one per line.
std::string DumpProxy(const std::vector<std::string>& codes);

}  // namespace riveder::redis::testing

#endif  // NQSERVICE_PLATFORM_RIVEDER_REDIS_TESTS_PROXY_DUMP_H_
