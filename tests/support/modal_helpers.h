// Test helpers for modal windows: code under test blocks in exec() while these run from timers
// on the same thread, look at the window and answer it.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <source_location>

class QFileDialog;
class QWidget;

namespace tvr_test {

// What a helper saw of a modal window.
struct ModalRecord {
    bool seen = false;
    QString title;       // windowTitle()
    QString text;        // QMessageBox::text(), "" for other windows
    QStringList buttons; // the texts of its buttons, '&' removed, in child order
    QString iconKind;    // for a QMessageBox: "none", "information", "warning", "critical", "question"
};

// Describes a window as a ModalRecord (seen = true).
ModalRecord describeModal(QWidget *modal);

// Clicks the first enabled button of the window whose text, without '&', is text. False when
// there is none.
bool clickButton(QWidget *modal, const QString &text);

// Chooses `path` in a file dialog as a user would: its folder shown and the path in the file name
// field, whether or not the field has the focus yet (QFileDialog::selectFile() alone leaves a
// focused field as it was).
void chooseFile(QFileDialog *dialog, const QString &path);

// Chooses `path` in a file dialog (an Open or a Save dialog) and accepts it from the event loop
// right after the calling action, as a user pressing Open or Save would. A dialog still the modal
// window after its accept fails the running test, naming the path, what its file name field says
// and its folder, and is rejected. False (and the window rejected as a failure) when `modal` is
// no file dialog. Call it from an action.
bool acceptFileDialog(QWidget *modal, const QString &path,
                      std::source_location where = std::source_location::current());

// Queues an action for the next modal window that becomes active (each queued action takes a
// different window, in order). A timer polls QApplication::activeModalWidget(); call this before
// the code that opens the window with exec().
//
// No answer leaves a test hanging in exec(). When timeoutMs pass without a window, the test that
// is running fails, naming the place the answer was queued at, every answer still queued is
// dropped with the same failure, and for a while afterwards every modal window that comes is
// rejected (or closed) so that its exec() returns. When the action itself records a failure
// (a QVERIFY or EXPECT inside it) and leaves the window up, the window is rejected too. The
// failure goes to the running Qt Test function or GoogleTest test; outside of both the process
// stops with the message. An answer still queued when its test ended is dropped when the next
// test polls, failing that test with the place it was queued at (its own test did not check
// allModalsAnswered()).
void onNextModal(std::function<void(QWidget *modal)> action, int timeoutMs = 10000,
                 std::source_location where = std::source_location::current());

// Records the next modal window and then clicks its button with the text. The record is filled
// when the window is seen; seen stays false if none came. A window without that button, or one
// still up timeoutMs after the click (and not behind a window it opened), fails the test and is
// rejected.
std::shared_ptr<ModalRecord> answerNextModal(const QString &buttonText, int timeoutMs = 10000,
                                             std::source_location where = std::source_location::current());

// As answerNextModal, for a window that may not come: when none came within timeoutMs the record
// stays unseen and the test goes on (the caller checks seen). One that comes later in the same
// test is rejected as a failure, as after any expired answer.
std::shared_ptr<ModalRecord>
answerNextModalIfAny(const QString &buttonText, int timeoutMs,
                     std::source_location where = std::source_location::current());

// Records the next modal window and then presses a key on it (Escape, Return) or, with
// Qt::Key_unknown, closes it as the close box does. A window still up timeoutMs later fails the
// test and is rejected, as for answerNextModal.
std::shared_ptr<ModalRecord> keyOnNextModal(int key, int timeoutMs = 10000,
                                            std::source_location where = std::source_location::current());

// Processes events until a modal window is active and returns it, or nullptr after timeoutMs.
// For windows opened without a nested loop (open(), show()); a window opened with exec() is
// reached with onNextModal instead, since exec() does not return to the caller while it is up.
QWidget *waitForModal(int timeoutMs = 10000);

// True when no queued action is left waiting.
bool allModalsAnswered();

} // namespace tvr_test
