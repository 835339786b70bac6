// SPDX-License-Identifier: GPL-3.0-or-later
// The room's other header.
#pragma once
