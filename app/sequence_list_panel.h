// The sequence list inside ListPanel: its columns, rows and mouse notifications.
#pragma once

#include <string>

class QWidget;

// Adds the "Label" and "Seq" columns when `panel` holds the list control.
void setUpSequenceListColumns(QWidget *panel);

// Add row: the title (line breaks shown as spaces) at `position`; its Seq column gets the row
// count after the insertion.
void addSequenceRow(const std::string &title, int position);

// The list's notification `code` (NM_CLICK, NM_DBLCLK, NM_RCLICK); returns 0.
long handleSequenceListNotification(int code);

// The list commands of the toolbar and the Delete key.
void deleteSelectedSequencesCommand();
void moveSelectedSequenceUpCommand();
void moveSelectedSequenceDownCommand();
