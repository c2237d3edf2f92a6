#include "main_window.h"

#include "decode_ahead.h"
#include "files/wide_text.h"
#include "folder_toolbar.h"
#include "picture_view.h"
#include "plain_text.h"
#include "sorting/deleting.h"
#include "sorting/filing.h"
#include "sorting/program_lifecycle.h"
#include "sorting/sort_state.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

namespace {

template <typename Widget, typename... Args>
Widget* makeControl(QWidget* parent, const char* name, const QRect& place, Args&&... args) {
    auto* control = new Widget(std::forward<Args>(args)..., parent);
    control->setObjectName(QString::fromUtf8(name));
    control->setGeometry(place);
    return control;
}

template <typename Button>
Button* makeButton(QWidget* parent, const char* name, const QRect& place, const QString& text) {
    auto* button = makeControl<Button>(parent, name, place);
    setPlainText(*button, text);
    return button;
}

// The context menu is worked with the mouse. The keys that would choose its item are left to
// the sorting keys: Enter deletes once, on its release, and Space deletes nothing.
class PictureMenu : public QMenu {
  public:
    using QMenu::QMenu;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
        case Qt::Key_Select:
            return;
        default:
            QMenu::keyPressEvent(event);
        }
    }
};

} // namespace

ControlPlaces placesForSize(ControlPlaces places, int width, int height) {
    places.picture.setWidth(width);
    places.picture.setHeight(height - 30);
    places.functionBox.moveLeft(width - places.functionBox.width());
    places.functionBox.setHeight(height - 30);
    places.toolbar.setWidth(places.functionBox.width());
    places.toolbar.setHeight(places.functionBox.height());
    places.deleteButton.moveLeft(places.picture.left() + places.picture.width() -
                                 places.deleteButton.width() - 8 - places.toolbar.width());
    places.undoButton.moveLeft(places.deleteButton.left());
    places.smallPicture.moveTop(places.picture.height() - places.smallPicture.height() - 4);
    places.smallPicture.moveLeft(places.picture.width() - places.smallPicture.width() -
                                 places.toolbar.width() - 4);
    return places;
}

QPoint menuPositionFor(const QPoint& cursor) {
    return cursor + QPoint(3, 3);
}

FrameStrip::FrameStrip(QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)), status_(new QLabel(this)) {
    title_->setObjectName(QStringLiteral("title"));
    status_->setObjectName(QStringLiteral("status"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(title_);
    layout->addStretch();
    layout->addWidget(status_);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    status_->setFont(bold);
    status_->setStyleSheet(QStringLiteral("color: #d01010;"));
}

void FrameStrip::setTitle(const QString& title) {
    setPlainText(*title_, title);
}
void FrameStrip::setStatus(const QString& status) {
    setPlainText(*status_, status);
}
QString FrameStrip::title() const {
    return title_->text();
}
QString FrameStrip::status() const {
    return status_->text();
}

MainWindow::MainWindow() {
    setObjectName(QStringLiteral("窗口"));
    setGeometry(50, 50, 882, 552);
    // The caption stays empty until the first action writes the progress; until then the
    // frame strip, the window's own frame spanning the strip above the picture, names the tool.
    frame_ = makeControl<FrameStrip>(this, "窗口EX1", QRect(0, 0, 882, stripHeight));
    frame_->setTitle(toolName);
    picture_ = makeControl<PictureView>(this, "图片显示框", QRect(0, 29, 880, 522));
    deleteButton_ = makeButton<QPushButton>(picture_, "按钮EX1", QRect(576, 8, 120, 67),
                                            QStringLiteral("删除"));
    undoButton_ = makeButton<QPushButton>(picture_, "按钮EX3", QRect(576, 80, 120, 67),
                                          QStringLiteral("撤销"));
    marker_ = makeButton<QCheckBox>(picture_, "选择框EX1", QRect(8, 8, 16, 18),
                                    QStringLiteral("选择框EX"));
    smallPicture_ = makeControl<PictureView>(picture_, "图片显示框1", QRect(8, 8, 128, 171));
    makeButton<QPushButton>(smallPicture_, "按钮EX2", QRect(632, 32, 56, 32),
                            QStringLiteral("删除"));
    functionBox_ = makeControl<QGroupBox>(this, "功能框", QRect(704, 30, 184, 498));
    toolbar_ = makeControl<FolderToolbar>(functionBox_, "工具条EX", QRect(0, 0, 168, 488));

    // The keys belong to the hotkeys: no control takes the focus and acts on a key itself.
    for (QWidget* control : std::initializer_list<QWidget*>{deleteButton_, undoButton_, marker_}) {
        control->setFocusPolicy(Qt::NoFocus);
    }
    picture_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(picture_, &QWidget::customContextMenuRequested, this,
            &MainWindow::onPictureMenuRequest);
    // The next picture was decoded ahead for the old size; decoded again now, the next key
    // after a resize, or after a move to a screen of another scale (no resize tells of that),
    // finds it ready as every other key does.
    connect(picture_, &PictureView::refittedToNewSize, this, [this] {
        setDecodeAheadBox(picture_->deviceBox());
        if (pictureOnShow()) {
            startReadAhead();
        }
    });
    connect(deleteButton_, &QPushButton::clicked, this, [] { deletePicture(); });
    connect(undoButton_, &QPushButton::clicked, this, [] { undoLastAction(); });
    connect(toolbar_, &FolderToolbar::buttonClicked, this,
            [](int position) { filePicture(position); });
}

ControlPlaces MainWindow::places() const {
    return {picture_->geometry(),      functionBox_->geometry(), toolbar_->geometry(),
            deleteButton_->geometry(), undoButton_->geometry(),  smallPicture_->geometry()};
}

void MainWindow::onMainWindowResized() {
    const ControlPlaces next = placesForSize(places(), width(), height());
    frame_->setGeometry(0, 0, width(), stripHeight);
    picture_->setCoveredRight(next.toolbar.width());
    picture_->setGeometry(next.picture);
    functionBox_->setGeometry(next.functionBox);
    toolbar_->setGeometry(next.toolbar);
    deleteButton_->setGeometry(next.deleteButton);
    undoButton_->setGeometry(next.undoButton);
    smallPicture_->setGeometry(next.smallPicture);
    setDecodeAheadBox(picture_->deviceBox());
}

void MainWindow::resizeEvent(QResizeEvent* /*event*/) {
    onMainWindowResized();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    endProgram();
}

QMenu* MainWindow::pictureMenu() {
    auto* menu = new PictureMenu(QStringLiteral("菜单"), this);
    menu->setObjectName(QStringLiteral("菜单"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* item = menu->addAction(QString());
    setPlainText(*item, QStringLiteral("删除"));
    connect(item, &QAction::triggered, this, [] { deletePicture(); });
    return menu;
}

void MainWindow::onPictureMenuRequest() {
    pictureMenu()->popup(menuPositionFor(QCursor::pos()));
}

void MainWindow::showPicture(const ByteBuffer& bytes) {
    picture_->setPictureBytes(bytes);
    // A show stops a refit that has not rested yet, and with it the hand-over of the new
    // screen's pixels to the decode-ahead after a move.
    setDecodeAheadBox(picture_->deviceBox());
}

void MainWindow::showProgress(const std::string& text) {
    setWindowTitle(QString::fromStdString(text));
    frame_->setTitle(windowTitle());
}

void MainWindow::clearMarker() {
    if (marker_->isChecked()) {
        marker_->setChecked(false);
    }
}

void MainWindow::showStatus(const WideText& text) {
    frame_->setStatus(qStringOfWideText(text));
}
