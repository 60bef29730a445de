// The journal record of a sequence and the pointer sample of one output frame.
#pragma once

#include <cstddef>
#include <cstdint>

// Event kinds. Kinds 0 to 4 carry the numbers of the player states for the same actions.
inline constexpr std::int32_t EV_PLAY = 0;
inline constexpr std::int32_t EV_END = 1;
inline constexpr std::int32_t EV_PAUSE = 2;
inline constexpr std::int32_t EV_STEP_BACK = 3;
inline constexpr std::int32_t EV_STEP_AHEAD = 4;
inline constexpr std::int32_t EV_RATE = 5;
inline constexpr std::int32_t EV_RESUME = 6;

// One journal entry: eight 32-bit words. The two frame numbers are 64-bit words whose high
// half is always 0; natural alignment already puts them at offsets 16 and 24, so the record
// needs no packing.
struct SequenceEvent {
    std::int32_t kind = 0;          // EV_*
    std::int32_t state = 0;         // a player state that the event restores or reports
    float rate = 0.0f;              // frames per second, always a whole number
    std::int32_t serial = 0;        // 1 for the opening event; the closing event repeats the last
    std::int64_t videoFrame = 0;    // video frame shown when the event happened
    std::int64_t sequenceFrame = 0; // output frame index at which it happened and is replayed
};

static_assert(sizeof(SequenceEvent) == 32);
static_assert(offsetof(SequenceEvent, kind) == 0);
static_assert(offsetof(SequenceEvent, state) == 4);
static_assert(offsetof(SequenceEvent, rate) == 8);
static_assert(offsetof(SequenceEvent, serial) == 12);
static_assert(offsetof(SequenceEvent, videoFrame) == 16);
static_assert(offsetof(SequenceEvent, sequenceFrame) == 24);

// Where the pointer was on one recorded output frame, in output-frame pixels, y counted
// upwards from the bottom edge. (0, 0) means outside the picture and is never drawn.
struct CursorSample {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

static_assert(sizeof(CursorSample) == 8);
static_assert(offsetof(CursorSample, y) == 4);
