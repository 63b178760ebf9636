// Test helper: takes every record out of the log ring as text lines, in order.
#pragma once

#include <string>
#include <vector>

#include "runtime/log_ring.h"

inline std::vector<std::string> drainLogLines() {
  std::vector<std::string> lines;
  drainLogRing(
      [](const LogRecord& record, void* context) {
        static_cast<std::vector<std::string>*>(context)->emplace_back(record.text, record.length);
      },
      &lines);
  return lines;
}

// Empties the ring before a test that looks at what it logs.
inline void clearLogRing() { resetLogRingForTest(); }

inline bool logContains(const std::vector<std::string>& lines, const std::string& needle) {
  for (const std::string& line : lines) {
    if (line.find(needle) != std::string::npos) return true;
  }
  return false;
}
