// The pointer shown over the editor's windows.
#pragma once

#include <QCursor>

#include <optional>

// Loads cursor resource `id` (a PNG with its hot spot); `sizePx` scales it (0: as stored).
// Nothing when the resource does not exist.
std::optional<QCursor> loadCursorResource(int id, int sizePx = 0);

// A set-pointer-shape request: loads the current cursor resource when none is loaded and
// shows it.
void setPointerShape();

// Frees the loaded cursor and shows the standard arrow until the next request.
void clearLoadedCursor();

// Frees the loaded cursor, loads the current cursor resource (`sizePx` as for
// loadCursorResource) and shows it.
void reloadPointerShape(int sizePx = 0);

// WM_CAPTURE_POINTER, and the resume of a recording: the current cursor as a 32 x 32 image,
// the pointer confined to VideoWindow and the mouse captured by it. Nothing unless a recording
// runs and is not paused.
void capturePointerForVideoWindow();
