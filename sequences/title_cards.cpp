// Title cards and the accessors of a listed sequence's title and font.
#include "sequences/title_cards.h"

#include "engine/editor_engine.h"

#include <utility>

const char *EditorEngine::sequenceTitle(std::int32_t position)
{
    return sequenceList.at(position).title.c_str();
}

void EditorEngine::setSequenceTitle(std::int32_t position, const char *text)
{
    sequenceList.at(position).setTitle(text);
}

FontChoice &EditorEngine::sequenceFont(std::int32_t position) { return sequenceList.at(position).fontChoice; }

void EditorEngine::setSequenceFont(std::int32_t position, FontChoice choice)
{
    sequenceList.setFontChoice(position, std::move(choice));
}

PixelBuffer BuildTitleCard(const char *title, std::uint32_t backgroundColour, FontChoice choice)
{
    // TODO(title cards): fill with the background, break the title into lines of
    // frameWidth / average character width and draw them centred in the chosen font.
    (void)title;
    (void)backgroundColour;
    (void)choice;
    return {};
}

void StartSequence(std::int32_t k)
{
    // TODO(title cards): make the k-th sequence of the play list current with its title card,
    // cursor pictures, journal position, video position and first rate.
    (void)k;
}
