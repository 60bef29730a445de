// One recorded take: title-card settings, sound-track name, event journal and pointer track.
#pragma once

#include "sequences/font_choice.h"
#include "sequences/sequence_event.h"

#include <cstdint>
#include <string>
#include <vector>

// A journal position is an index into Sequence::journal; kNoJournalPosition stands for none.
// Indices stay valid while the journal grows (it is only ever appended to), which a vector
// iterator would not.
inline constexpr std::int64_t kNoJournalPosition = -1;

// Longest title a sequence keeps, in characters (Unicode code points, whatever their UTF-8
// length; CR and LF are one each), and longest sound-track path, in bytes; both without the
// terminator.
inline constexpr std::size_t kSequenceTitleMaxChars = 254;
inline constexpr std::size_t kSequenceTextMaxBytes = 254;

// Bytes per second of the title card's silence, whatever the engine's sound format is, and
// the size of one sound block.
inline constexpr std::int32_t kTitleSilenceBytesPerSecond = 176400;
inline constexpr std::int32_t kSoundBlockBytes = 4096;

// A sequence is created by the recording, filled while it runs and frozen when it ends; only
// its title and font change afterwards. The journal is appended to on the user-interface
// thread, the cursor track on whichever thread produces the output frame; nothing reads either
// while the sequence is being recorded, so no lock guards them.
struct Sequence {
    std::int64_t startFrame = 0;        // video frame when the recording started
    std::int64_t recordedFrames = 0;    // output frames of the recorded part
    std::int64_t titleSoundBlocks = 0;  // silent 4096-byte blocks under the title card
    std::int32_t titleSeconds = 0;      // 1 to 10
    std::int32_t number = 0;            // 1 for the first sequence since the video was opened
    std::string title;                  // UTF-8, at most kSequenceTitleMaxChars; may hold CR LF
    std::string soundTrackPath;         // the sequence's "SoundTrack<number>.avi"
    std::int32_t eventCount = 0;        // serial of the last event appended
    std::uint32_t backgroundColour = 0; // 0x00BBGGRR
    std::int32_t cursorId = 0;          // 20000 + the colour bitmap id of the pointer picture
    FontChoice fontChoice;              // title font and text colour
    std::vector<SequenceEvent> journal;
    std::vector<CursorSample> cursorTrack; // entry i - 1 belongs to recorded output frame i

    // Starts the journal with the opening EV_PLAY event (serial 1, sequence frame 0, video
    // frame = startFrame, rate = the given playing rate). A title longer than
    // kSequenceTitleMaxChars characters keeps its first kSequenceTitleMaxChars.
    void open(std::int64_t startFrame, std::int32_t rate, std::int32_t number, const char *title,
              std::int32_t cursorId);

    // Appends an event with the next serial number; the rate is stored as float.
    void appendEvent(std::int64_t videoFrame, std::int64_t sequenceFrame, std::int32_t kind,
                     std::int32_t state, std::int32_t rate);

    // Ends the journal: records the length of the recorded part and the title's silent blocks,
    // and appends EV_END (state 0, rate 15, the last serial repeated).
    void close(std::int64_t endVideoFrame, std::int64_t sequenceFrame);

    // Frees the journal and the cursor track.
    void clear();

    // Replaces the title, cut like open() does.
    void setTitle(const char *text);
};
