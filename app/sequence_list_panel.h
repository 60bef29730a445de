// The sequence list inside ListPanel: its columns, rows and mouse notifications.
#pragma once

#include <QString>

#include <string>

class QWidget;

// Adds the "Label" and "Seq" columns when `panel` holds the list control.
void setUpSequenceListColumns(QWidget *panel);

// Add row: the title (line breaks shown as spaces) at `position`; its Seq column gets the row
// count after the insertion.
void addSequenceRow(const std::string &title, int position);

// A title as the Label column shows it: every line feed and carriage return becomes a space.
QString sequenceRowLabel(const std::string &title);

// The list's notification `code`; returns 0. NM_CLICK rewinds and stops the video, NM_DBLCLK
// plays the selected sequences (none selected: nothing), NM_RCLICK opens the context menu; all
// three are ignored when the list has no rows or a recording runs, paused or not.
long handleSequenceListNotification(int code);

// The list commands of the toolbar and the Delete key (the callers check their conditions).
void deleteSelectedSequencesCommand();
void moveSelectedSequenceUpCommand();
void moveSelectedSequenceDownCommand();
