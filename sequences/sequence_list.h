// The ordered list of finished sequences: list-panel, playback and render order.
#pragma once

#include "sequences/font_choice.h"
#include "sequences/sequence.h"

#include <cstdint>
#include <memory>
#include <vector>

// Owns every Sequence in it; positions count from 0. User-interface thread only: the playback
// and render paths reach a listed Sequence through the engine's currentSequence pointer, which
// stays valid for as long as the Sequence is listed, whatever moves happen around it.
// Positional access takes a position the caller guarantees to exist.
class SequenceList {
public:
    SequenceList() = default;
    SequenceList(const SequenceList &) = delete;
    SequenceList &operator=(const SequenceList &) = delete;

    std::int32_t count() const { return static_cast<std::int32_t>(items_.size()); }
    bool empty() const { return items_.empty(); }

    Sequence &at(std::int32_t position) { return *items_[static_cast<std::size_t>(position)]; }
    const Sequence &at(std::int32_t position) const { return *items_[static_cast<std::size_t>(position)]; }

    // The position of the sequence, or -1 when it is not listed.
    std::int32_t positionOf(const Sequence *sequence) const;

    // Files a finished sequence at the end.
    void append(std::unique_ptr<Sequence> sequence);

    // Unlinks the sequence at the position and hands it to the caller.
    std::unique_ptr<Sequence> remove(std::int32_t position);

    // Moves the sequence at p (1 <= p < count) one place towards the front. Other positions
    // are ignored.
    void moveUp(std::int32_t p);

    // Moves the sequence at p (0 <= p < count - 1) one place towards the end. Other positions
    // are ignored.
    void moveDown(std::int32_t p);

    // Replaces the font choice of the sequence at the position.
    void setFontChoice(std::int32_t position, const FontChoice &choice);

private:
    std::vector<std::unique_ptr<Sequence>> items_;
};
