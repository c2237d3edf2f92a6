#pragma once

#include "sorting/window_operations.h"

#include <QRect>
#include <QWidget>

class FolderToolbar;
class PictureView;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;

// The controls that move or grow with the window; every other control keeps the place it is
// made at.
struct ControlPlaces {
    QRect picture;      // 图片显示框
    QRect functionBox;  // 功能框
    QRect toolbar;      // 工具条EX
    QRect deleteButton; // 按钮EX1
    QRect undoButton;   // 按钮EX3
    QRect smallPicture; // 图片显示框1
};

// Where those controls go in a window of this size: the picture fills all below the frame
// strip, the folder column hugs the right edge, the buttons and the small picture keep their
// distance from it. A window lower than the strip gives negative heights, which are passed on
// as they are (Qt gives such a control no height) rather than clamped.
ControlPlaces placesForSize(ControlPlaces places, int width, int height);

QPoint menuPositionFor(const QPoint& cursor);

// The frame strip along the top: the title (a copy of the caption) and the status text.
class FrameStrip : public QWidget {
  public:
    explicit FrameStrip(QWidget* parent);
    void setTitle(const QString& title);
    void setStatus(const QString& status);
    QString title() const;
    QString status() const;

  private:
    QLabel* title_;
    QLabel* status_;
};

class MainWindow : public QWidget, public WindowOperations {
    Q_OBJECT
  public:
    static inline const QString toolName = QStringLiteral("picsort 图片筛选");
    static constexpr int stripHeight = 29;

    MainWindow();

    void showPicture(const ByteBuffer& bytes) override;
    void showProgress(const std::string& text) override;
    void clearMarker() override;
    void showStatus(const WideText& text) override;

    ControlPlaces places() const;
    FolderToolbar* toolbar() const { return toolbar_; }
    // A fresh context menu over the picture, its one item deleting the picture on show.
    QMenu* pictureMenu();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void onMainWindowResized();
    void onPictureMenuRequest();

    FrameStrip* frame_;
    PictureView* picture_;
    QPushButton* deleteButton_;
    QPushButton* undoButton_;
    QCheckBox* marker_;
    PictureView* smallPicture_;
    QGroupBox* functionBox_;
    FolderToolbar* toolbar_;
};
