// Which rows the requests of a session asked for, so that its end can say
// what the flash holds that no page needed.
#pragma once

#include <mutex>
#include <string>
#include <unordered_set>

#include "serve/site.h"

class RequestTally {
 public:
  /// A request was answered with the row of this web name. Any thread.
  void count(const std::string& web_name);
  /// "N of F files (B bytes) were never requested" and the ten largest of
  /// them, "never requested: BYTES WEB-NAME", each line with its LF.
  std::string never_requested(const Site& site) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::string> asked_;  // web names answered at least once
};
