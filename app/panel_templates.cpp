// Panel layouts in dialog units, as the shell's templates define them.
#include "app/panel_templates.h"

#include "app/control_ids.h"
#include "app/shell_texts.h"

using platform::ControlKind;
using platform::DialogTemplate;

// Keeps the layouts of the four panels and the About box as plain data, from which dialog contents
// are built. Each function returns a reference to a static object made on the first call and kept
// until the program ends, so callers need not copy it. A layout gives its id, title, width and
// height, then its controls, each with id, kind, text, position and size. Id 0 marks fixed
// captions and frames that are not looked up later.
const DialogTemplate &statePanelTemplate()
{
    static const DialogTemplate layout{
        IDD_STATE_PANEL,
        "",
        117,
        75,
        {
            {0, ControlKind::GroupBox, "", 3, 0, 107, 16},
            {IDC_MODE_LINE, ControlKind::StaticText, shell_text::kModePreviewInitial, 14, 6, 58, 8},
            {IDC_RECORDING_INDICATOR, ControlKind::StaticPicture, "", 89, 7, 7, 6, true},
            {0, ControlKind::GroupBox, "", 3, 13, 107, 51},
            {IDC_STATE_LINE, ControlKind::StaticText, shell_text::kStatePause, 12, 22, 85, 8},
            {0, ControlKind::StaticText, "S               : ", 12, 32, 40, 10},
            {IDC_IMAGE_PAUSE_KEY, ControlKind::StaticText, shell_text::kImagePauseInitial, 52, 31, 46, 10},
            {0, ControlKind::StaticText, "A               : ", 12, 42, 38, 10},
            {IDC_RECORDING_PAUSE_KEY, ControlKind::StaticText, shell_text::kRecordingPause, 51, 41, 57, 10},
            {0, ControlKind::StaticText, "Space Bar : Terminate", 11, 51, 88, 9},
        }};
    return layout;
}

// Two sliders of equal width stand side by side, each with a caption and a number above it.
// createMainWindow finds both by id and casts them to TrackBar, so a changed id or kind would
// leave them unconnected. The "0" labels are starting texts; loading a video overwrites the
// frame-rate one.
const DialogTemplate &sliderPanelTemplate()
{
    static const DialogTemplate layout{IDD_SLIDER_PANEL,
                                       "",
                                       245,
                                       42,
                                       {
                                           {IDC_FRAME_RATE_SLIDER, ControlKind::TrackBar, "", 14, 15, 98, 14},
                                           {IDC_POSITION_SLIDER, ControlKind::TrackBar, "", 130, 15, 98, 14},
                                           {0, ControlKind::StaticText, "Frame Rate :", 18, 6, 44, 10},
                                           {0, ControlKind::StaticText, "Media Position :", 134, 6, 51, 10},
                                           {IDC_FRAME_RATE_LABEL, ControlKind::StaticText, "0", 64, 7, 15, 8},
                                           {IDC_POSITION_LABEL, ControlKind::StaticText, "0", 190, 7, 35, 8},
                                           {0, ControlKind::GroupBox, "", 7, 0, 228, 32},
                                       }};
    return layout;
}

// Two rows of caption and number. The captions end at 84 and 83, and both numbers start at 88, so
// they line up in a column. The frame is 31 high and encloses the second row, which ends at 27.
const DialogTemplate &ratePanelTemplate()
{
    static const DialogTemplate layout{
        IDD_RATE_PANEL,
        "",
        115,
        65,
        {
            {IDC_OUTPUT_RATE_CAPTION, ControlKind::StaticText, "Output Frame Rate    :", 12, 8, 72, 9},
            {IDC_OUTPUT_RATE_LABEL, ControlKind::StaticText, "0", 88, 9, 15, 9},
            {IDC_SKIPPED_CAPTION, ControlKind::StaticText, "Skipped frames / sec :", 11, 18, 72, 9},
            {IDC_SKIPPED_LABEL, ControlKind::StaticText, "0", 88, 18, 15, 9},
            {0, ControlKind::GroupBox, "", 7, 0, 99, 31},
        }};
    return layout;
}

// Holds just the list, whose id and kind must stay as they are: createMainWindow looks it up by
// both and connects its notifications to this panel. The list ends at 111 of 127 across and at 138
// of 145 down.
const DialogTemplate &listPanelTemplate()
{
    static const DialogTemplate layout{IDD_LIST_PANEL,
                                       "",
                                       127,
                                       145,
                                       {
                                           {IDC_SEQUENCE_LIST, ControlKind::ListView, "", 1, 7, 110, 131},
                                       }};
    return layout;
}

// Both controls are centred in the width of 150: the picture leaves 8 on each side of its 134, the
// button 50 on each side of its 50. The picture ends at 62 and the button starts at 68. Id 1 is
// the usual dialog id for OK.
const DialogTemplate &aboutBoxTemplate()
{
    // The picture fills the top of the box; OK sits under it.
    static const DialogTemplate layout{IDD_ABOUT,
                                       "About",
                                       150,
                                       90,
                                       {
                                           {IDB_ABOUT_PICTURE, ControlKind::StaticPicture, "", 8, 8, 134, 54},
                                           {1, ControlKind::DefPushButton, "OK", 50, 68, 50, 14},
                                       }};
    return layout;
}
