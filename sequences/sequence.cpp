// The journal operations of one sequence.
#include "sequences/sequence.h"

#include <cstring>

namespace {

// The longest prefix of text that fits in limit bytes without splitting a UTF-8 character.
std::string cutToCharacters(const char *text, std::size_t limit)
{
    if (text == nullptr)
        return {};
    std::size_t length = std::strlen(text);
    if (length <= limit)
        return std::string(text, length);
    length = limit;
    // Step back over continuation bytes (10xxxxxx) so the cut lands before a lead byte.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    return std::string(text, length);
}

} // namespace

void Sequence::open(std::int64_t startFrameValue, std::int32_t rate, std::int32_t numberValue,
                    const char *titleText, std::int32_t cursorIdValue)
{
    startFrame = startFrameValue;
    cursorId = cursorIdValue;
    number = numberValue;
    title = cutToCharacters(titleText, kSequenceTextMaxBytes);
    eventCount = 1;
    journal.push_back(SequenceEvent{EV_PLAY, 0, static_cast<float>(rate), 1, startFrameValue, 0});
}

void Sequence::appendEvent(std::int64_t videoFrame, std::int64_t sequenceFrame, std::int32_t kind,
                           std::int32_t state, std::int32_t rate)
{
    ++eventCount;
    journal.push_back(
        SequenceEvent{kind, state, static_cast<float>(rate), eventCount, videoFrame, sequenceFrame});
}

void Sequence::close(std::int64_t endVideoFrame, std::int64_t sequenceFrame)
{
    recordedFrames = sequenceFrame;
    // The product is a 32-bit one on purpose: titleSeconds is at most 10, far from overflow.
    const std::int32_t blocks = titleSeconds * kTitleSilenceBytesPerSecond / kSoundBlockBytes;
    titleSoundBlocks = blocks;
    journal.push_back(SequenceEvent{EV_END, 0, 15.0f, eventCount, endVideoFrame, sequenceFrame});
}

void Sequence::clear()
{
    std::vector<CursorSample>().swap(cursorTrack);
    std::vector<SequenceEvent>().swap(journal);
}

void Sequence::setTitle(const char *text) { title = cutToCharacters(text, kSequenceTextMaxBytes); }
