// The room's other header.
#pragma once
