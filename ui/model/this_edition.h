// The edition a tray program target is built as (PINGARD_EDITION_104 or
// PINGARD_EDITION_10 among its compile definitions). Only the programs' main
// files include it.
#pragma once

#include "ui/model/edition.h"

namespace pingard {

inline Edition ThisEdition() {
#if PINGARD_EDITION_10
  return Edition10();
#elif PINGARD_EDITION_104
  return Edition104();
#else
#error "Build with PINGARD_EDITION_104 or PINGARD_EDITION_10"
#endif
}

}  // namespace pingard
