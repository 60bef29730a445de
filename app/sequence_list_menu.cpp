// Menu 112 of the sequence list and the actions behind its items.
#include "app/sequence_list_menu.h"

#include "app/crash_recovery.h"
#include "app/sequence_list_dialogs.h"
#include "app/sequence_list_panel.h"
#include "app/sequence_list_playback.h"
#include "app/sequence_list_procedures.h"
#include "app/shell_commands.h"
#include "app/shell_state.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/ui/list_view.h"
#include "platform/ui/popup_menu.h"
#include "platform/window/message_window.h"

#include <QCursor>

#include <array>

namespace {

// The first popup of menu 112.
constexpr std::array<platform::PopupMenuItem, 7> kListMenu{{
    {"Delete", ID_CTX_DELETE},
    {"Play", ID_CTX_PLAY},
    {"Save", ID_CTX_SAVE},
    {"Up", ID_CTX_UP},
    {"Down", ID_CTX_DOWN},
    {"Change Font...", ID_CTX_CHANGE_FONT},
    {"Edit title...", ID_CTX_EDIT_TITLE},
}};

// Beside the row under the pointer: half-way along its label, level with its top; at the
// list's corner when no row is there.
QPoint menuPoint(const platform::ListView *list)
{
    // The list's corner in screen coordinates, the base for the menu position. The pointer goes
    // the other way, from screen to list coordinates, because rowAt works inside the list.
    const QPoint listOrigin = list->mapToGlobal(QPoint(0, 0));
    const int row = list->rowAt(list->mapFromGlobal(QCursor::pos()));
    int labelRight = 0;
    int labelTop = 0;
    if (row >= 0) {
        const QRect label = list->labelRect(row);
        labelRight = label.x() + label.width(); // the first column past the label
        labelTop = label.y();
    }
    // The halving runs from the list's left edge, not from the label's: a label at x 4 and 60 wide
    // gives 64 / 2 = 32. Without a row both offsets are still 0, which leaves the corner itself.
    return {listOrigin.x() + labelRight / 2, listOrigin.y() + labelTop};
}

void carryOut(int command, platform::ListView *list)
{
    switch (command) {
    case ID_CTX_DELETE:
        DeleteSelectedSequences(list);
        break;
    case ID_CTX_PLAY:
        playSequencesFromContextMenu(list);
        break;
    case ID_CTX_SAVE:
        saveCommand();
        break;
    case ID_CTX_UP:
        MoveSelectedSequenceUp(list);
        break;
    case ID_CTX_DOWN:
        MoveSelectedSequenceDown(list);
        break;
    case ID_CTX_CHANGE_FONT:
        changeSelectedSequencesFont(list);
        break;
    case ID_CTX_EDIT_TITLE:
        editFirstSelectedSequenceTitle(list);
        break;
    default: // dismissed
        break;
    }
}

} // namespace

// The hold comes first and applies even when nothing is selected; the rewind and stop need a
// selection. All three must come before the menu, because Play there starts through
// playSequencesFromContextMenu, which does none of them itself, unlike the double-click.
void sequenceListRightClick(platform::ListView *list)
{
    EditorEngine &engine = editorEngine();
    engine.holdPlayback();
    if (list->selectedCount() == 0)
        return;
    engine.seekToFrame(0);
    engine.stop();
    // The menu is an argument of carryOut, so it has returned its command before the chosen action
    // starts.
    carryOut(platform::trackPopupMenu(kListMenu, menuPoint(list), shellWindows().mainWindow), list);
}

void changeSelectedSequencesFont(platform::ListView *list)
{
    // A negative row means that nothing is selected.
    const int first = list->firstSelectedRow();
    if (shellState().recording || first < 0)
        return;
    EditorEngine &engine = editorEngine();
    FontChoice chosen = engine.sequenceFont(first);
    sequenceListDialogs().fontDialog(chosen);
    // Starting at the first selected row misses nothing, since no row before it is selected. With
    // rows 2 and 5 selected, both get the one choice that began as row 2's.
    for (int row = first; row < list->rowCount(); ++row)
        if (list->isRowSelected(row))
            engine.setSequenceFont(row, chosen);
    noteSessionChanged();
}

void editFirstSelectedSequenceTitle(platform::ListView *list)
{
    const int first = list->firstSelectedRow();
    if (shellState().recording || first < 0)
        return;
    // Only the result 1 counts as OK; any other leaves the label and the session as they were.
    if (sequenceListDialogs().sequenceTitleDialog(first) != 1)
        return;
    // The title is read back from the engine, so the row shows what the engine holds, with line
    // breaks turned into spaces as for a newly added row.
    list->setItemText(first, 0, sequenceRowLabel(editorEngine().sequenceTitle(first)));
    noteSessionChanged();
}
