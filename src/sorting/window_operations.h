#pragma once

#include "files/types.h"

#include <QString>

// The only way the workflow reaches the window.
class WindowOperations {
  public:
    virtual ~WindowOperations() = default;
    // The display decodes the bytes and keeps its own copy.
    virtual void showPicture(const ByteBuffer& bytes) = 0;
    // The window caption, repeated as the title of the frame strip.
    virtual void showProgress(const std::string& text) = 0;
    // Unticks the marker check box when it is ticked.
    virtual void clearMarker() = 0;
    virtual void showStatus(const WideText& text) = 0;
};

void setWindowOperations(WindowOperations* window);

void showPicture(const ByteBuffer& bytes);
void showProgress(const std::string& text);
void clearMarker();
void showStatus(const WideText& text);
// The status text, from Qt's own text.
void showStatusText(const QString& text);
