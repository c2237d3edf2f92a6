#pragma once

using ExitRelease = void (*)();

// Forgets the releases and the end of an earlier run; the start routine calls it first.
void beginProgramLifecycle();
void registerExitRelease(ExitRelease release);

// The orderly end: runs every registered release once, then ends the event loops with exit
// code 0. It returns to its caller, which must not go on: every action asks programEnded().
void endProgram();
bool programEnded();
