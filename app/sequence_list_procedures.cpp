// Moving and deleting the rows of the sequence list together with their sequences.
#include "app/sequence_list_procedures.h"

#include "app/crash_recovery.h"
#include "app/main_menu.h"
#include "app/shell_state.h"
#include "app/toolbar_states.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/ui/list_view.h"
#include "platform/ui/message_box.h"
#include "platform/window/message_window.h"

#include <QItemSelectionModel>

#include <string>
#include <vector>

namespace {

constexpr int kLabelMaxChars = 255;
constexpr const char *kDeleteCaption = "delete sequences";
constexpr const char *kDeleteAllQuestion = "Are you sure you wish to delete all sequences?";

void renumberRows(platform::ListView *list)
{
    for (int row = 0; row < list->rowCount(); ++row)
        list->setItemText(row, 1, QString::number(row + 1));
}

// Re-creates row `from` at `to` with its label. The platform's list moves a row this way, so
// the new row starts unselected; the other rows keep their selection.
void moveRow(platform::ListView *list, int from, int to)
{
    const QString label = list->itemText(from, 0, kLabelMaxChars);
    list->deleteRow(from);
    list->insertRow(to, label);
    renumberRows(list);
    // Focused first, then selected: moving the focus alone must not take the selection of
    // the other rows away.
    list->selectionModel()->setCurrentIndex(list->model()->index(to, 0), QItemSelectionModel::NoUpdate);
    list->setRowSelected(to, true);
}

std::string deleteQuestion(std::size_t count)
{
    return "Are you sure you wish to delete " + std::to_string(count) + " sequence(s) ?";
}

void showCommandsOfAnEmptyList()
{
    if (MainMenu *menu = shellWindows().menu)
        menu->setItemEnabled(ID_SAVE, false);
    setSequenceToolbarEnabled(false);
    setNewSequenceButtonEnabled(true);
}

} // namespace

void MoveSelectedSequenceUp(platform::ListView *list)
{
    if (list->rowCount() == 0 || list->isRowSelected(0))
        return;
    const int first = list->firstSelectedRow();
    if (first < 1)
        return;
    moveRow(list, first, first - 1);
    editorEngine().moveSequenceUp(first);
    noteSessionChanged();
}

void MoveSelectedSequenceDown(platform::ListView *list)
{
    const int first = list->firstSelectedRow();
    if (first < 0 || first >= list->rowCount() - 1)
        return;
    moveRow(list, first, first + 1);
    editorEngine().moveSequenceDown(first);
    noteSessionChanged();
}

bool DeleteSelectedSequences(platform::ListView *list)
{
    if (list->rowCount() > 0) {
        std::vector<int> positions;
        for (int row = 0; row < list->rowCount(); ++row)
            if (list->isRowSelected(row))
                positions.push_back(row);
        std::string question = deleteQuestion(positions.size());
        if (positions.empty()) {
            question = kDeleteAllQuestion;
            for (int row = 0; row < list->rowCount(); ++row)
                positions.push_back(row);
        }
        if (platform::messageBox(shellWindows().mainWindow, question, kDeleteCaption,
                                 platform::MB_OKCANCEL) != platform::IDOK)
            return false;
        // Each deletion moves the later rows up by one, so the j-th position has moved j rows.
        EditorEngine &engine = editorEngine();
        for (std::size_t j = 0; j < positions.size(); ++j) {
            const int row = positions[j] - static_cast<int>(j);
            engine.deleteSequence(row);
            list->deleteRow(row);
        }
        renumberRows(list);
        noteSessionChanged();
    }
    if (list->rowCount() == 0)
        showCommandsOfAnEmptyList();
    return true;
}

void DeleteAllSequences(platform::ListView *list)
{
    if (list == nullptr)
        return;
    while (list->rowCount() > 0) {
        editorEngine().deleteSequence(0);
        list->deleteRow(0);
    }
    showCommandsOfAnEmptyList();
    noteSessionChanged();
}
