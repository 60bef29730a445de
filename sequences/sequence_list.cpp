// The sequence list and the engine's operations on listed sequences.
#include "sequences/sequence_list.h"

#include "engine/editor_engine.h"

#include <utility>

std::int32_t SequenceList::positionOf(const Sequence *sequence) const
{
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == sequence)
            return static_cast<std::int32_t>(i);
    return -1;
}

void SequenceList::append(std::unique_ptr<Sequence> sequence) { items_.push_back(std::move(sequence)); }

std::unique_ptr<Sequence> SequenceList::remove(std::int32_t position)
{
    const auto at = items_.begin() + position;
    std::unique_ptr<Sequence> taken = std::move(*at);
    items_.erase(at);
    return taken;
}

void SequenceList::moveUp(std::int32_t p)
{
    if (p < 1 || p >= count())
        return;
    std::swap(items_[static_cast<std::size_t>(p)], items_[static_cast<std::size_t>(p - 1)]);
}

void SequenceList::moveDown(std::int32_t p)
{
    if (p < 0 || p >= count() - 1)
        return;
    std::swap(items_[static_cast<std::size_t>(p)], items_[static_cast<std::size_t>(p + 1)]);
}

void SequenceList::setFontChoice(std::int32_t position, const FontChoice &choice)
{
    at(position).fontChoice = choice;
}

void EditorEngine::deleteSequence(std::int32_t position)
{
    std::unique_ptr<Sequence> sequence = sequenceList.remove(position);
    // The last recorded and the last played sequence stay named by the engine after they have
    // done their work; a deleted one must not be reachable through either pointer.
    Sequence *expected = sequence.get();
    recordingSequence.compare_exchange_strong(expected, nullptr);
    expected = sequence.get();
    currentSequence.compare_exchange_strong(expected, nullptr);
    sequence->clear();
    // The sound-track file stays on disk: all of them are deleted together.
}

void EditorEngine::moveSequenceUp(std::int32_t position) { sequenceList.moveUp(position); }

void EditorEngine::moveSequenceDown(std::int32_t position) { sequenceList.moveDown(position); }
