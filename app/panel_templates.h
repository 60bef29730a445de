// The dialog templates of the main window's four panels and the About box.
#pragma once

#include "platform/ui/dialog_template.h"

const platform::DialogTemplate &statePanelTemplate();
const platform::DialogTemplate &sliderPanelTemplate();
const platform::DialogTemplate &ratePanelTemplate();
const platform::DialogTemplate &listPanelTemplate();
const platform::DialogTemplate &aboutBoxTemplate();
