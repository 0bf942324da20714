#pragma once
// One row of the outbox that is due for a report, as the worker's batch reads it.
#include <cstdint>
#include <string>

namespace vrix::usage_outbox {

struct DueReport {
  std::string origin;
  std::string owner;
  std::string reservation;
  std::string model;
  std::int64_t total = 0;
  std::uint32_t attempts = 0;
};

}  // namespace vrix::usage_outbox
