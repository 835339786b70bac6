// SPDX-License-Identifier: GPL-3.0-or-later
// Definitions of the program's globals with their start values (the settings', the
// transport's and the focus's are in their structs).
#include "state/globals.h"

#include "state/layout.h"

Settings g_settings;
Transport g_transport;
Focus g_focus;

uint32_t& g_numberOfCircles = g_settings.circles;
int32_t g_numberOfSoundcontrols = 6;
int32_t& g_circleGlow = g_transport.circle;
int32_t& g_sequenceRate = g_settings.rate;
int64_t g_width = kDefaultWindowWidth;
int64_t g_height = kDefaultWindowHeight;
unsigned int bufferFrames = 512;
bool& g_recordStatus = g_settings.recording;
bool& g_sequenceStatus = g_settings.sequencing;
bool& g_radarStatus = g_settings.radar;
float* g_buffer = nullptr;
std::size_t g_bufferSize = 0;
int32_t& g_t = g_transport.frame;
int32_t& g_count = g_transport.count;

std::vector<SoundControlNobs*> soundControlNobs;
