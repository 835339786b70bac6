// SPDX-License-Identifier: GPL-3.0-or-later
// The program's model (see model.h).
#include "app/model/model.h"

Model programModel() { return {g_settings, g_transport, programGrid(), g_focus}; }
