// Where the output picture lies inside the window that shows it.
#pragma once

// Written by the user-interface thread when the video window is placed, and read by the
// pointer capture, which only runs while no placement happens.
struct PicturePlacement {
    float frameHeight = 0.0f; // copies of the output frame size
    float frameWidth = 0.0f;
    float left = 0.0f; // the picture inside the host's client area, in client pixels
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};
