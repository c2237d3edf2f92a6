#pragma once

// Opens the window, asks for the picture directory and runs until the program ends.
int runPicsort();
