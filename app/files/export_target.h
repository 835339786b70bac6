// SPDX-License-Identifier: GPL-3.0-or-later
// Where an export may be written: never over the pattern it is made of, never over a file of
// another kind, and only under a name of its own kind, so that no command line typed in the
// wrong order costs the user a file.
#pragma once

#include <string>

//! The two kinds of export, each with its file's name ending and its first bytes.
enum class ExportKind { wav, midi };

//! Why an export of kind may not be written at out for the pattern file at pattern, in one
//! line that names out; "" when it may. Refused: out is the pattern (by name or as the same
//! file), out's name does not end as the kind's files do (.wav; .mid or .midi), or out exists
//! and is a file not of that kind.
std::string exportRefusal(const std::string& out, const std::string& pattern, ExportKind kind);
