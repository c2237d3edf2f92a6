#pragma once

// Files the picture on show into the save folder at this 0-based position and shows the next.
void filePicture(int folderIndex);
