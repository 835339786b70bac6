// SPDX-License-Identifier: GPL-3.0-or-later
// The pattern's history: the changes a player made, each with the state before and after it,
// to be undone and redone. It keeps states, not actions, so that undoing a change puts back
// exactly what was there; what a state holds is the caller's (the live program keeps its
// Pattern: the pitches, the circles shown, the tempo and the strike). Running, record mode,
// the sweep and the focus are never part of a state, so no undo touches them.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <utility>

//! What a change did, as the bottom line names it. A kind of change more (a take given to a
//! knob or taken back) is one more row here and one more way to name it where changes are made.
enum class ChangeKind { pitch, reset, circles, tempo, strike, take };

//! One change: its kind, how the bottom line names it ("reset of 6 circles"), the state before
//! and after it, and, in a session, the beats a minute the session's tempo was moved by (the
//! session keeps its tempo, not the pattern: undoing it moves the session's tempo back).
template <typename State>
struct Change {
    ChangeKind kind = ChangeKind::pitch;
    std::string what;
    State before{};
    State after{};
    int sessionTempoNudge = 0;
};

//! The changes that can be undone, newest last, and those undone that can be redone.
template <typename State>
class History {
  public:
    //! The changes kept by default: a hundred, the oldest let go first.
    static constexpr std::size_t kDefaultDepth = 100;

    explicit History(std::size_t depth = kDefaultDepth) : depth_(depth) {}

    //! Keep change as the newest, dropping what could be redone; a change that changes nothing
    //! (the same state before and after, and no session tempo moved) is not one, and is dropped.
    void record(Change<State> change) {
        if (change.before == change.after && change.sessionTempoNudge == 0) return;
        redo_.clear();
        done_.push_back(std::move(change));
        while (done_.size() > depth_) done_.pop_front();
    }

    //! Take back the newest change: it moves to the redo list, and the caller puts its before
    //! state back. nullptr when there is nothing to undo.
    const Change<State>* undo() {
        if (done_.empty()) return nullptr;
        redo_.push_back(std::move(done_.back()));
        done_.pop_back();
        return &redo_.back();
    }

    //! Make the last undone change again: the caller puts its after state back. nullptr when
    //! nothing was undone since the last change.
    const Change<State>* redo() {
        if (redo_.empty()) return nullptr;
        done_.push_back(std::move(redo_.back()));
        redo_.pop_back();
        return &done_.back();
    }

    //! Forget every change: a pattern opened starts a history of its own.
    void clear() {
        done_.clear();
        redo_.clear();
    }

    std::size_t undoable() const { return done_.size(); }
    std::size_t redoable() const { return redo_.size(); }

  private:
    std::size_t depth_;
    std::deque<Change<State>> done_;
    std::deque<Change<State>> redo_;
};
