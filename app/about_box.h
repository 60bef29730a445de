// The About box: a picture and an OK button.
#pragma once

class QWidget;

// Modal; returns 1 when closed with OK, 0 when cancelled (Escape or the close box).
int showAboutBox(QWidget *owner);
