// Command identifiers of the editor's menus, toolbars, accelerators and context menu, and the
// private messages its threads post to the main window.
#pragma once

#include "platform/window/message.h"

// Commands (low word of WM_COMMAND's wParam).
constexpr int ID_OPEN = 40000;
constexpr int ID_PAUSE = 40001;
constexpr int ID_STOP = 40002;
constexpr int ID_PLAY = 40003;
constexpr int ID_FRAME_BACK = 40004;
constexpr int ID_DELETE_KEY = 40006;
constexpr int ID_KEY_D = 40007;
constexpr int ID_RECORDING_PAUSE = 40008;
constexpr int ID_EXIT = 40011;
constexpr int ID_TERMINATE = 40012;
constexpr int ID_HELP_TOPICS = 40013;
constexpr int ID_IMAGE_PAUSE = 40014;
constexpr int ID_FPS_CONFIG = 40015;
constexpr int ID_KEY_X = 40016;
constexpr int ID_KEY_Z = 40017;
constexpr int ID_FRAME_AHEAD = 40018;
constexpr int ID_ABOUT = 40019;
constexpr int ID_SAVE = 40020;
constexpr int ID_PLAY_SEQUENCES = 40023;
constexpr int ID_SAVE_PROJECT = 40040;
constexpr int ID_OPEN_PROJECT = 40041;
constexpr int ID_NEW_SEQUENCE = 1007;
constexpr int ID_DELETE_SEQUENCES = 1026;
constexpr int ID_SEQUENCE_UP = 1027;
constexpr int ID_SEQUENCE_DOWN = 1028;
constexpr int ID_AUDIO_DEVICE_FIRST = 10001;
constexpr int ID_AUDIO_DEVICE_LAST = 10010;

// Context menu of the sequence list.
constexpr int ID_CTX_PLAY = 202;
constexpr int ID_CTX_DELETE = 40009;
constexpr int ID_CTX_SAVE = 40011;
constexpr int ID_CTX_UP = 1027;
constexpr int ID_CTX_DOWN = 1028;
constexpr int ID_CTX_CHANGE_FONT = 40027;
constexpr int ID_CTX_EDIT_TITLE = 40028;

// Private messages posted between the editor's threads and windows.
constexpr UINT WM_RENDER_DONE = WM_USER + 0;
constexpr UINT WM_SEQUENCE_PLAYBACK_DONE = WM_USER + 2;
constexpr UINT WM_FRAME_STATS = WM_USER + 3;
constexpr UINT WM_FPS_TEST = WM_USER + 4;
constexpr UINT WM_MEDIA_POSITION = WM_USER + 6;
constexpr UINT WM_CAPTURE_POINTER = WM_USER + 15;
// The sound-capture graph queued an event (its notify window is the main window).
constexpr UINT WM_CAPTURE_EVENT = WM_USER + 16;
// A recording's sound input could not be opened: the take goes on without sound.
constexpr UINT WM_SOUND_INPUT_FAILED = WM_USER + 17;
constexpr UINT WM_PREVIEW_DONE = WM_USER + 100;
