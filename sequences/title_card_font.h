// The title font description as a Qt font, and back.
#pragma once

#include "sequences/font_choice.h"

#include <QFont>

class QPaintDevice;

// The font the description asks for, measured on `device` (the picture it is drawn into; null
// for the screen):
//  - height < 0: the characters' em height in pixels; height > 0: the cell height (ascent +
//    descent) in pixels, the largest pixel size whose cell is no taller; 0: the default size;
//  - width > 0: the average character width in pixels, met by stretching the face
//    horizontally (exactly when some stretch gives it); 0: the face's own proportions;
//  - weight 1 to 1000 on the usual scale (400 regular, 700 bold), 0 regular;
//  - italic, underline, strike-out; the face name (UTF-8) as the family.
// Escapement, orientation, character set, precisions, quality and pitch are not used: titles
// are drawn level, in Unicode, with Qt's own rendering.
// Any thread on which text may be painted (a QGuiApplication must exist).
QFont titleCardFont(const TitleFont &description, QPaintDevice *device = nullptr);

// The description of a font the font dialog chose: its em height as a negative pixel height
// measured on the screen, width 0, weight, italic, underline, strike-out and family (cut at a
// whole UTF-8 character to fit the 31 bytes of the face name).
TitleFont titleFontOf(const QFont &font);
