// SPDX-License-Identifier: GPL-3.0-or-later
// Step timing from the recorded output: only the odd circles sound, so every note starts out of
// silence and onsets lie two steps apart.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace bench {

struct StepTiming {
    double meanMs = 0;   // mean step period
    double sdMs = 0;     // standard deviation of the step periods
    double worstMs = 0;  // largest deviation of a step from (rate + 1) / 60 s
    int steps = 0;
};

//! The steps between onsets on (seconds, two steps apart) at rate, against (rate + 1) / 60 s.
inline StepTiming stepTiming(const std::vector<double>& on, int rate) {
    StepTiming t;
    const double ideal = (rate + 1) / 60.0;
    std::vector<double> steps;
    for (size_t i = 1; i < on.size(); ++i) steps.push_back((on[i] - on[i - 1]) / 2.0);
    if (steps.empty()) return t;
    double sum = 0;
    for (double st : steps) sum += st;
    t.meanMs = sum / steps.size() * 1000;
    double var = 0;
    for (double st : steps) {
        var += (st * 1000 - t.meanMs) * (st * 1000 - t.meanMs);
        t.worstMs = std::max(t.worstMs, std::abs(st - ideal) * 1000);
    }
    t.sdMs = std::sqrt(var / steps.size());
    t.steps = static_cast<int>(steps.size()) * 2;
    return t;
}

}  // namespace bench
