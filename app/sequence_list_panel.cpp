// Columns and rows of the sequence list.
#include "app/sequence_list_panel.h"

#include "app/control_ids.h"
#include "app/sequence_list_menu.h"
#include "app/sequence_list_playback.h"
#include "app/sequence_list_procedures.h"
#include "app/shell_state.h"
#include "engine/editor_engine.h"
#include "platform/ui/control_id.h"
#include "platform/ui/list_view.h"

#include <algorithm>

namespace {
// Fills the sequence list's two columns and turns its mouse notifications and commands into calls
// on the engine, the playback, the menu and the move and delete procedures. A title passes through
// one label function before it is shown in a new row. Notifications go through a single check for
// rows and recording, on which the playback and menu code behind them relies. The list is looked
// up in the shared window record on each call.
constexpr int kLabelColumnWidthPx = 125;
constexpr int kSeqColumnWidthPx = 35;
} // namespace

QString sequenceRowLabel(const std::string &title)
{
    std::string label = title;
    // Replaces character for character, so a carriage return followed by a line feed becomes two
    // spaces.
    std::replace_if(
        label.begin(), label.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return QString::fromStdString(label);
}

void setUpSequenceListColumns(QWidget *panel)
{
    auto *list = qobject_cast<platform::ListView *>(platform::findControl(panel, IDC_SEQUENCE_LIST));
    if (list == nullptr)
        return;
    list->insertColumn(0, "Label", kLabelColumnWidthPx);
    list->insertColumn(1, "Seq", kSeqColumnWidthPx);
}

void addSequenceRow(const std::string &title, int position)
{
    platform::ListView *list = shellWindows().sequenceList;
    if (list == nullptr)
        return;
    const int row = list->insertRow(position, sequenceRowLabel(title));
    // The count already includes the new row: adding to a list of three writes 4.
    list->setItemText(row, 1, QString::number(list->rowCount()));
}

long handleSequenceListNotification(int code)
{
    platform::ListView *list = shellWindows().sequenceList;
    if (list == nullptr || list->rowCount() == 0 || shellState().recording)
        return 0;
    switch (code) {
    case NM_CLICK: {
        EditorEngine &engine = editorEngine();
        engine.seekToFrame(0);
        engine.stop();
        break;
    }
    case NM_DBLCLK:
        // Playback takes every row when none is selected, so without this check a double-click
        // beside the rows would play the whole list.
        if (list->selectedCount() > 0)
            playSequencesFromDoubleClick(list);
        break;
    case NM_RCLICK:
        sequenceListRightClick(list);
        break;
    default:
        break;
    }
    return 0;
}

// The procedures use the list pointer without checking it, so this command and the two below do
// nothing while there is no list.
void deleteSelectedSequencesCommand()
{
    if (platform::ListView *list = shellWindows().sequenceList)
        DeleteSelectedSequences(list);
}

void moveSelectedSequenceUpCommand()
{
    if (platform::ListView *list = shellWindows().sequenceList)
        MoveSelectedSequenceUp(list);
}

void moveSelectedSequenceDownCommand()
{
    if (platform::ListView *list = shellWindows().sequenceList)
        MoveSelectedSequenceDown(list);
}
