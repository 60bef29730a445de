// Control ids: the numbers by which code and tests address the controls of a window.
#pragma once

class QWidget;

namespace platform {

// Gives the widget its control id, kept as the dynamic property "controlId" and as the object
// name "ctl_<id>". Id 0 means "no id": it clears both. User-interface thread only.
void setControlId(QWidget *control, int id);

// The widget's control id, or 0 if it has none.
int controlId(const QWidget *control);

// The first descendant of parent with the id, searching children before grandchildren, or
// nullptr (always for id 0).
QWidget *findControl(const QWidget *parent, int id);

} // namespace platform
