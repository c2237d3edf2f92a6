#pragma once

// Returns once the display server has handled everything this program sent it so far (on X11:
// one round trip). The work that follows a new picture, the read-ahead and its decode, then
// no longer shares the cores with the server's drawing of it. Returns at once where the
// window is not on X11 (Wayland, VNC, offscreen).
void waitForDisplayServer();
