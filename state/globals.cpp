// SPDX-License-Identifier: GPL-3.0-or-later
// Definitions of the program's globals with their start values.
#include "state/globals.h"

uint32_t g_numberOfCircles = 6;
int32_t g_numberOfSoundcontrols = 6;
int32_t g_circleGlow = 1;
int32_t g_sequenceRate = 20;
int64_t g_width = 1024;
int64_t g_height = 720;
unsigned int bufferFrames = 512;
bool g_recordStatus = false;
bool g_sequenceStatus = false;
bool g_radarStatus = false;
float* g_buffer = nullptr;
std::size_t g_bufferSize = 0;
int32_t g_t = 0;
int32_t g_count = 0;

std::vector<SoundControlNobs*> soundControlNobs;
