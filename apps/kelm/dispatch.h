// Runs the function of a main menu choice. It returns when the function is
// done and the main menu is to be shown again.
#pragma once

#include "apps/kelm/kelm.h"

namespace ncw::kelm {

void Dispatch(Platform& p, KelmSettings& settings, const MenuChoice& choice);

}  // namespace ncw::kelm
