// The list positions of the sequences to play back or render.
#pragma once

#include <cstdint>
#include <vector>

// entries[0] is always 0 and entries[1..n] are list positions in increasing order. Written by
// EditorEngine::collectSequences on the user-interface thread before a playback or render
// starts; read by the streaming threads only while that playback or render runs.
struct PlayList {
    std::vector<std::int32_t> entries;

    // The list position of the k-th sequence of the set (k from 0).
    std::int32_t position(std::int32_t k) const
    {
        return entries[static_cast<std::size_t>(k) + 1] - entries[0];
    }
};
