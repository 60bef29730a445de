// The starting font and colour of a new sequence's title.
#include "sequences/font_choice.h"

#include <cstring>

FontChoice initialFontChoice()
{
    FontChoice choice;
    choice.titleFont.height = 0;
    choice.titleFont.width = 18;
    std::memcpy(choice.titleFont.faceName.data(), "Arial", sizeof "Arial");
    choice.pointSize = 10;
    choice.flags =
        CF_SCREENFONTS | CF_PRINTERFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS | CF_LIMITSIZE | CF_TTONLY;
    choice.textColour = 0x0000FFFF; // red 255, green 255, blue 0
    choice.fontType = REGULAR_FONTTYPE;
    choice.sizeMin = 6;
    choice.sizeMax = 50;
    return choice;
}
