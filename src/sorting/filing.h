#pragma once

// Files the picture on show into the save folder at this 0-based position and shows the next
// at once. The copy, its proof and the removal of the picture run in the background, one filing
// after another in the order asked; the person is told of each that fails, naming the picture.
void filePicture(int folderIndex);

// Whether the outcome of a filing is being told (its message box is up): a key released then
// was pressed before the box came, and is not meant for the picture on show.
bool filingResultsBeingTold();
// Runs the undo of the last filing once that filing has ended: at once when it has, else when
// its result comes, saying meanwhile that it waits.
void undoOnceFiled(void (*undo)());
// An undo still waiting for its filing is carried out before any other action, so that the
// actions keep the order of the keys.
void settleAwaitedUndo();
// Returns once every filing asked for has ended and its outcome is recorded and told. The
// program waits for this at its end (the window says so meanwhile) and when a key comes while
// an undo waits; tests wait before they look at the files.
void finishFilings();
// From now on each filing is carried out on the thread that asks for it, before filePicture
// returns: for a tool that counts a run's calls in one thread (a kill at the n-th call).
void fileOnTheCallingThread();
