// SPDX-License-Identifier: GPL-3.0-or-later
// The live pattern's history: each change a key or a click makes to the pattern is kept
// (app/model/history.h), and Ctrl+Z and Ctrl+Shift+Z (or Ctrl+Y) undo and redo it, saying on
// the bottom line what was undone or redone.
#pragma once

#include <functional>

#include "app/model/history.h"

//! Run change, a key's or a click's change of the pattern of kind, and keep what it changed in
//! the history. A change that changed nothing is not kept.
void changePattern(ChangeKind kind, const std::function<void()>& change);
//! In a session, `<` or `>` moved the session's tempo by bpm beats a minute: keep that, so that
//! undo moves it back.
void keepSessionTempoChange(int bpm);
//! Ctrl+Z: put back the pattern as it was before the last change; the bottom line says
//! "undone: reset of 6 circles", or "nothing to undo".
void undoPatternChange();
//! Ctrl+Shift+Z and Ctrl+Y: make the last undone change again; "redone: ...", or "nothing to
//! redo".
void redoPatternChange();
//! Forget every change: a pattern opened starts a new history.
void forgetPatternChanges();
