#pragma once

// Files the picture on show into the save folder at this 0-based position and shows the next
// at once. The copy, its proof and the removal of the picture run in the background, one filing
// after another in the order asked; the person is told of each that fails, naming the picture.
void filePicture(int folderIndex);

// Whether the last filing asked for has not yet come to its end (its result not yet recorded).
bool lastFilingUnderWay();
// Runs the undo of the last filing once that filing has ended: at once when it has, else when
// its result comes, saying meanwhile that it waits.
void undoOnceFiled(void (*undo)());
// An undo still waiting for its filing is carried out before any other action, so that the
// actions keep the order of the keys.
void settleAwaitedUndo();
// Returns once every filing asked for has ended and the person has been told of its outcome.
// The program waits for this only at its end (the window says so meanwhile); tests wait before
// they look at the files.
void finishFilings();
