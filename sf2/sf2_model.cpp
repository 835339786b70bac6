// SPDX-License-Identifier: GPL-3.0-or-later
// The SF2 tools' error and the small look-ups on the in-memory bank.
#include "sf2/sf2_model.h"

namespace sf2 {

// The message goes to the base class, so code catching std::exception still gets it from what().
Error::Error(ErrorKind kind, const std::string& message)
    : std::runtime_error(message), kind_(kind) {}

bool operator==(const Generator& a, const Generator& b) {
    return a.oper == b.oper && a.amount == b.amount;
}

bool operator==(const Modulator& a, const Modulator& b) {
    return a.srcOper == b.srcOper && a.destOper == b.destOper && a.amount == b.amount &&
           a.amtSrcOper == b.amtSrcOper && a.transOper == b.transOper;
}

// Vector equality is ordered: the same generators in another sequence make unequal zones.
bool operator==(const Zone& a, const Zone& b) {
    return a.generators == b.generators && a.modulators == b.modulators;
}

// The first match wins; the pointer goes into the zone's own vector and dangles once that
// reallocates.
const Generator* findGenerator(const Zone& zone, uint16_t oper) {
    for (const Generator& generator : zone.generators) {
        if (generator.oper == oper) return &generator;
    }
    return nullptr;
}

}  // namespace sf2
