// Columns and rows of the sequence list.
#include "app/sequence_list_panel.h"

#include "app/control_ids.h"
#include "app/shell_state.h"
#include "platform/ui/control_id.h"
#include "platform/ui/list_view.h"

#include <algorithm>

namespace {
constexpr int kLabelColumnWidthPx = 125;
constexpr int kSeqColumnWidthPx = 35;

QString labelText(const std::string &title)
{
    std::string label = title;
    std::replace_if(label.begin(), label.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return QString::fromStdString(label);
}
} // namespace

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
    list->insertRow(position, labelText(title));
    list->setItemText(position, 1, QString::number(list->rowCount()));
}

long handleSequenceListNotification(int code)
{
    // TODO(sequence list panel): click rewinds and stops, double-click plays the selection,
    // right-click opens the context menu.
    (void)code;
    return 0;
}

void deleteSelectedSequencesCommand()
{
    // TODO(sequence list panel): delete the selected rows and their sequences.
}

void moveSelectedSequenceUpCommand()
{
    // TODO(sequence list panel): move the first selected sequence one row up.
}

void moveSelectedSequenceDownCommand()
{
    // TODO(sequence list panel): move the first selected sequence one row down.
}
