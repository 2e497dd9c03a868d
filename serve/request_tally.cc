/*
 * Keeps one mutex-guarded set of the web names that requests were answered with, and compares it
 * with a site's table to report the rows left over and their bytes.
 */
#include "serve/request_tally.h"

#include <algorithm>
#include <vector>

void RequestTally::count(const std::string& web_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  asked_.insert(web_name);
}

std::string RequestTally::never_requested(const Site& site) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<const GeneratedRow*> never;
  uint64_t bytes = 0;
  for (const GeneratedRow& row : site.file.rows) {
    // Only the row that find returns is credited, so a second row with a requested name still
    // counts as never requested.
    if (asked_.count(row.web_name) && site.find(row.web_name) == &row) continue;
    never.push_back(&row);
    bytes += row.size;
  }
  std::stable_sort(never.begin(), never.end(),
                   [](const GeneratedRow* a, const GeneratedRow* b) { return a->size > b->size; });
  std::string out = std::to_string(never.size()) + " of " + std::to_string(site.file.rows.size()) +
                    " files (" + std::to_string(bytes) + " bytes) were never requested\n";
  for (size_t i = 0; i < never.size() && i < 10; ++i) {
    out += "never requested: " + std::to_string(never[i]->size) + " " + never[i]->web_name + "\n";
  }
  return out;
}
