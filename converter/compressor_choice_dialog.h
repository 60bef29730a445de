// CompressorChoiceDialog: the choice of one video compressor among those installed, and the
// listing of the category's names that it and the command line share.
#pragma once

#include <QDialog>

#include <array>
#include <string>
#include <vector>

#include "converter/conversion_job.h"

class QComboBox;

inline constexpr int IDD_COMPRESSOR_CHOICE = 103;
inline constexpr int IDC_VIDEO_COMPRESSOR_LIST = 1026;
inline constexpr int IDC_VIDEO_COMPRESSOR_LABEL = 1027;

// Row i holds the zero-terminated friendly name shown at position i of the dialog's list.
// Rewritten each time the dialog opens; user-interface thread only.
inline constexpr std::size_t kNameTableRows = 30;
using CompressorNameTable = std::array<std::array<char, 80>, kNameTableRows>;
CompressorNameTable &compressorNameTable();

// Every entry of the video compressor category whose friendly name can be read, in the
// category's order, none left out (names too long for a table row are skipped, as a cut name
// would find another compressor). Empty when the device enumerator or the category is missing.
// Any thread.
std::vector<std::string> videoCompressorNames();

// Template 103, modal over its owner. Opening fills list 1026 from videoCompressorNames() (at
// most kNameTableRows names) and selects entry 0. OK copies the table row of the selection
// into the job's compressorName (empty when nothing is selected) and ends with 1; Cancel, the
// close box and Escape end with 0 and leave the job alone.
class CompressorChoiceDialog final : public QDialog {
    Q_OBJECT

public:
    CompressorChoiceDialog(ConversionJob &job, QWidget *owner);

    QComboBox *list() const { return list_; }

private:
    void fillList();
    void choose();

    ConversionJob &job_;
    QComboBox *list_ = nullptr;
};
