// The texts the shell writes into its panels and message boxes.
#pragma once

namespace shell_text {

// Being inline constexpr, each name is one object shared by all the sources that include this
// header. The pointers refer to string literals, which last for the whole run, so a text can be
// kept by pointer and must not be freed.
inline constexpr const char *kMainWindowTitle = "Tessel Video Editor";
inline constexpr const char *kWindowClassName = "MMSDDRAWEXWINDOW";

// Differs from kModePreview only by the trailing space, so the two compare unequal as strings
// although they look alike on screen.
inline constexpr const char *kModePreviewInitial = "Mode : Preview ";
inline constexpr const char *kModeRecording = "Mode : Recording";
inline constexpr const char *kModePreview = "Mode : Preview";

// The spaces are part of the text: nine stand between the word and the colon here, and a changed
// count shifts the colon in the panel.
inline constexpr const char *kStatePause = "State         : Pause";
inline constexpr const char *kStateRun = "State         : Run";
inline constexpr const char *kStateStop = "State         : Stop";
// Two spaces before the colon instead of the nine in kStatePause. sliderMoved writes this one when
// the position slider moves.
inline constexpr const char *kStateSliderPause = "State  : Pause";
inline constexpr const char *kStateImagePause = "State         : Image Pause";
// Has a second space after the colon, unlike the other state lines, so a comparison must use this
// exact spelling.
inline constexpr const char *kStateRecPause = "State         :  Rec pause";

// Spelled with a capital P, where kImagePause has a small one; a case-sensitive comparison tells
// them apart.
inline constexpr const char *kImagePauseInitial = "Image Pause";
inline constexpr const char *kImagePauseResume = "Resume";
inline constexpr const char *kImagePause = "Image pause";
inline constexpr const char *kRecordingPause = "Recording Pause";
inline constexpr const char *kResumeRecording = "Resume Recording";

// The line break is followed by a space, so the second line of the message starts one column in.
inline constexpr const char *kNoRuntimeText =
    "DirectX6 or later is not installed on your machine,\n please install it before running this application";
inline constexpr const char *kNoRuntimeCaption = "DirectX not installed";

inline constexpr const char *kExitQuestion = "Are you sure you wish to exit?";
inline constexpr const char *kExitCaption = "Closing application";

inline constexpr const char *kFileNotFound = "The target file could not be found.";
// The probe's failure for a file that is there: it is no video the editor reads, or no regular
// file at all (a folder, a FIFO, a device).
inline constexpr const char *kNotAVideo = "The file is not a video that can be opened.";
inline constexpr const char *kNotARegularFile = "The file is not a regular file.";
inline constexpr const char *kOpenFileCaption = "Open File";
inline constexpr const char *kChangeSourceQuestion =
    "Are you sure you wish to change your video source?\n All existing sequence will be destroyed.";
inline constexpr const char *kChangeSourceCaption = "Change video source";
inline constexpr const char *kChangeFpsQuestion =
    "Are you sure you wish to change the output frame rate?\n All existing sequence will be lost.";
inline constexpr const char *kChangeFpsCaption = "Frame rate config";

// The three literals are joined into one string at compile time. The space that ends each of the
// first two keeps the words apart, and no line break is added.
inline constexpr const char *kNoSoundTrackText =
    "The sound track cannot be written: no folder for it can be made in the temporary folder "
    "($TMPDIR, else /tmp), or its path would be too long. This sequence is recorded without sound.";
inline constexpr const char *kNoSoundTrackCaption = "Sound track";

inline constexpr const char *kOpenDialogFilter = "Video (*.avi;*.mpg;*.mpeg)";

// reportVideoSourceError puts this caption on the box for every code that has a message.
inline constexpr const char *kVideoSourceErrorCaption = "Directx Object Initialisation";

// Status-bar lines about a recording's sound input.
inline constexpr const char *kSoundInputLost =
    "The sound input was lost: the recording goes on without sound.";
// For an input that never opened, whereas kSoundInputLost is for one that stopped during a
// recording already under way.
inline constexpr const char *kSoundInputUnavailable =
    "The sound input cannot be opened: this recording has no sound.";

// A bare name without a folder, so where it is looked up depends on the code that uses it.
inline constexpr const char *kHelpFileName = "helpTesselVideoEditor.html";

} // namespace shell_text
