// The journal operations of one sequence.
#include "sequences/sequence.h"

namespace {

// The first maxChars characters of UTF-8 text: a character is a lead byte with the
// continuation bytes (10xxxxxx) that follow it.
std::string firstCharacters(const char *text, std::size_t maxChars)
{
    if (text == nullptr)
        return {};
    std::size_t end = 0;
    for (std::size_t chars = 0; text[end] != '\0'; ++end) {
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && chars++ == maxChars)
            break;
    }
    return std::string(text, end);
}

} // namespace

void Sequence::open(std::int64_t startFrameValue, std::int32_t rate, std::int32_t numberValue,
                    const char *titleText, std::int32_t cursorIdValue)
{
    startFrame = startFrameValue;
    cursorId = cursorIdValue;
    number = numberValue;
    title = firstCharacters(titleText, kSequenceTitleMaxChars);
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

void Sequence::setTitle(const char *text) { title = firstCharacters(text, kSequenceTitleMaxChars); }
