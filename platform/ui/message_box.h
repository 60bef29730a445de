// Message boxes: a modal question or notice with the platform's button sets and answers.
#pragma once

#include <string>

class QWidget;

namespace platform {

// Button sets (the low bits of type).
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
// Icons (or-ed into type); without one the box shows none.
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Shows a modal box over owner (may be nullptr) with exactly this UTF-8 text (plain text; '\n'
// breaks the line) and caption as window title, and the buttons "OK" or "OK" and "Cancel"
// (OK is the default button). Returns IDOK or IDCANCEL; Escape and the close box answer
// IDCANCEL when there is a Cancel button, IDOK otherwise. Runs a nested event loop until
// answered. User-interface thread only: another thread posts a message to a window that then
// calls this.
int messageBox(QWidget *owner, const std::string &text, const std::string &caption, unsigned type);

} // namespace platform
