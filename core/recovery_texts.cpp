/*
 * Builds Czech text fragments from a break's location and a ladder step, keeping no state between
 * calls.
 */
#include "core/recovery_texts.h"

namespace pingard {

std::string BreakText(const BreakLocation& where) {
  // Checked before the place: when no hop answered there is no address or distance to name.
  if (where.LastHop.empty()) return "nezjištěno, žádná odpověď";
  std::string place;
  switch (where.Where) {
    case BreakLocation::Place::BeyondDevice:
      place = "za zařízením";
      break;
    case BreakLocation::Place::AtDevice:
      place = "u zařízení";
      break;
    case BreakLocation::Place::Unknown:
      place = "nezjištěno";
      break;
  }
  return place + ", poslední odpovídající " + where.LastHop + ", krok " +
         std::to_string(where.LastHopTtl);
}

std::string StepSuffix(int32_t step) {
  if (step <= 1) return std::string();
  return " (krok " + std::to_string(step) + ")";
}

}  // namespace pingard
