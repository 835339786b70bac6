// SPDX-License-Identifier: GPL-3.0-or-later
// A header of a room that may include the state only, and includes the view.
#pragma once

#include <cstdint>

#include "app/view/scene.h"
#include "state/globals.h"
