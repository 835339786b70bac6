// SPDX-License-Identifier: GPL-3.0-or-later
// A header of a room that may include the state only, and does: a system header, itself and the
// state.
#pragma once

#include <cstdint>

#include "state/globals.h"
#include "tests/unit/rooms/right/other_piece.h"
