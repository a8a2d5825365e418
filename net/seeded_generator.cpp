#include "net/seeded_generator.h"

#include <chrono>
#include <cstdint>
#include <exception>

namespace pingard {

std::mt19937 SeededGenerator() {
  const auto clock =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::seed_seq::result_type entropy[2] = {0, 0};
  try {
    std::random_device device;
    entropy[0] = device();
    entropy[1] = device();
  } catch (const std::exception&) {
    // No entropy source: the clock alone still differs between probes.
  }
  std::seed_seq seed{entropy[0], entropy[1], static_cast<std::seed_seq::result_type>(clock),
                     static_cast<std::seed_seq::result_type>(clock >> 32)};
  return std::mt19937(seed);
}

}  // namespace pingard
