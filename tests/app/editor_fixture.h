// Starting and tearing down the editor inside a test process.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "sequences/sequence_event.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class MessageWindow;
}

// Builds the editor as the program does at start-up (main window shown, runtime tested).
void startTestEditor();

// startTestEditor, then the main window made active, as keys need; false when it did not become
// active.
bool startActiveTestEditor();

// Frees the pointer from a recording's confinement and capture, tears the editor down and
// deletes the sequences left in the engine's list.
void tearDownRecordingEditor();

// Destroys what the last startTestEditor built and puts the shell and the quit state back.
void tearDownTestEditor();

// A control of one of the panels by id.
QWidget *panelControl(QWidget *panel, int id);
QString panelText(QWidget *panel, int id);

// Lets queued messages and timers run for a moment.
void pumpEvents(int ms = 20);

// Makes an MPEG-4 AVI of `frames` frames of the ffmpeg test pattern, 320 x 240 at 15 frames per
// second, with the ffmpeg command. False when ffmpeg failed.
bool makeTestVideo(const QString &path, int frames);

// Runs a tool to its end within five minutes; its standard output, or an empty array with ok
// false (its error output then goes to the test log).
QByteArray runTool(const QString &program, const QStringList &arguments, bool &ok);

// Waits, at most 30 s, until the recording has counted `count` more output frames.
bool waitRecordedFrames(std::uint32_t count);

// Opens the video through the Open command and its file dialog, and answers the output-fps
// dialog with outputFps frames per second (0: its own choice); then gives the main window the
// activation back, which keys need. False when a dialog did not come or the video did not open.
bool openVideoAtOutputFps(const QString &path, int outputFps);

// Queues the answers to a Save's first two dialogs: the compression dialog takes `video` and,
// unless it is empty, `audio`; the save dialog chooses `file`.
void answerCompressionAndSaveDialogs(const QString &video, const QString &audio, const QString &file,
                                     const QString &fileType = QString());

// What the answer to a render's progress dialog saw: the dialog's caption, and whether the render
// was still running after the bound (then the answer cancelled it).
struct RenderProgressSeen {
    QString title;
    bool timedOut = false;
};

// Queues the answer to the next modal window, a render's progress dialog: the render runs to
// its end, or is cancelled `boundMs` after the dialog opened.
std::shared_ptr<RenderProgressSeen> answerRenderProgressWithin(int boundMs);

// Queues the answer to the next save dialog: it chooses `file`.
void answerSaveDialog(const QString &file, const QString &fileType = QString());

// The settings a test gives a take in the new-sequence dialog: entries of its three lists.
struct NewSequenceAnswer {
    QString title;
    int titleSeconds = 0; // the entry showing this number
    int colourEntry = 0;  // positions in their lists
    int pointerItem = 0;
};
// Queues the answer to the next new-sequence dialog: the settings, then START. The flag it
// returns is set once START was clicked.
std::shared_ptr<bool> answerNewSequenceDialog(const NewSequenceAnswer &answer);

// Queues the answer to the next new-sequence dialog: its title box gets `title`, then START.
// The flag it returns is set once START was clicked.
std::shared_ptr<bool> answerNewSequenceDialog(const QString &title);

// The pointer sample that a pointer at a point of VideoWindow's client area records: inside
// the picture, its output-frame pixel with y counted upwards; (0, 0) outside, the picture's first
// row and column included.
CursorSample pointerSampleAt(QPoint client);
