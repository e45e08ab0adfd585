// Reading back what log files wrote: lines "[HH:MM:SS] - <message>\r\n".
#ifndef NQSERVICE_TESTS_SUPPORT_LOG_LINES_H_
#define NQSERVICE_TESTS_SUPPORT_LOG_LINES_H_

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

namespace NQService::testing_support {

// The messages of every line of `content`, in order. Fails the test for a line without its time
// stamp prefix or without its "\r\n" end.
inline std::vector<std::string> Messages(const std::string& content,
                                         std::vector<std::string>* stamps = nullptr) {
  static const std::regex kPrefix(R"(^\[([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\] - )");
  std::vector<std::string> messages;
  std::size_t at = 0;
  while (at < content.size()) {
    const std::size_t end = content.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "line without its end: " << content.substr(at);
      break;
    }
    const std::string line = content.substr(at, end - at);
    if (!std::regex_search(line, kPrefix)) {
      ADD_FAILURE() << "line without its time stamp: " << line;
    } else {
      messages.push_back(line.substr(13));
      if (stamps != nullptr) stamps->push_back(line.substr(1, 8));
    }
    at = end + 2;
  }
  return messages;
}

// `t` as the stamp a line added at that time carries.
inline std::string Stamp(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

}  // namespace NQService::testing_support

#endif  // NQSERVICE_TESTS_SUPPORT_LOG_LINES_H_
