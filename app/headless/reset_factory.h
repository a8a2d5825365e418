#pragma once

#include "core/reset_seam.h"

namespace pingard {

// How the headless program creates a reset session when the reset rule fires.
ResetSessionFactory HeadlessResetSessionFactory();

}  // namespace pingard
