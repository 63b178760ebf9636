// The performance counter that times frames and stamps log records.
#pragma once

#include <cstdint>

std::int64_t perfCounter();
std::int64_t perfFrequency();
