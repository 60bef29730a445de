// The engine's operations on the listed sequences: deleting and moving them, and collecting
// the set to play or render from the list's selection.
#include "engine/editor_engine.h"

#include "platform/ui/list_view.h"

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

void EditorEngine::collectSequences(platform::ListView *list, std::int32_t rowCount)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    std::vector<std::int32_t> &entries = playList.entries;
    entries.clear();
    entries.reserve(static_cast<std::size_t>(rowCount > 0 ? rowCount : 0) + 1);
    entries.push_back(0);
    for (std::int32_t row = 0; row < rowCount; ++row)
        if (list != nullptr && list->isRowSelected(row))
            entries.push_back(row);
    // Nothing selected plays everything.
    if (entries.size() == 1)
        for (std::int32_t row = 0; row < rowCount; ++row)
            entries.push_back(row);

    const auto count = static_cast<std::int32_t>(entries.size() - 1);
    sequencesToStart.store(count, relaxed);
    soundTracksToStart.store(count, relaxed);
    playListCount.store(count, relaxed);
}
