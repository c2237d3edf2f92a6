#include "main_window.h"

#include "decode_ahead.h"
#include "files/wide_text.h"
#include "folder_toolbar.h"
#include "picture_view.h"
#include "sorting/deleting.h"
#include "sorting/filing.h"
#include "sorting/program_lifecycle.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QGroupBox>
#include <QHBoxLayout>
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
    title_->setText(title);
}
void FrameStrip::setStatus(const QString& status) {
    status_->setText(status);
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
    setWindowTitle(toolName);
    // The frame strip is the window's own frame: it spans the strip above the picture.
    frame_ = makeControl<FrameStrip>(this, "窗口EX1", QRect(0, 0, 882, stripHeight));
    frame_->setTitle(toolName);
    picture_ = makeControl<PictureView>(this, "图片显示框", QRect(0, 29, 880, 522));
    deleteButton_ = makeControl<QPushButton>(picture_, "按钮EX1", QRect(576, 8, 120, 67),
                                             QStringLiteral("删除"));
    undoButton_ = makeControl<QPushButton>(picture_, "按钮EX3", QRect(576, 80, 120, 67),
                                           QStringLiteral("撤销"));
    marker_ = makeControl<QCheckBox>(picture_, "选择框EX1", QRect(8, 8, 16, 18),
                                     QStringLiteral("选择框EX"));
    smallPicture_ = makeControl<PictureView>(picture_, "图片显示框1", QRect(8, 8, 128, 171));
    makeControl<QPushButton>(smallPicture_, "按钮EX2", QRect(632, 32, 56, 32),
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
    auto* menu = new QMenu(QStringLiteral("菜单"), this);
    menu->setObjectName(QStringLiteral("菜单"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(QStringLiteral("删除")), &QAction::triggered, this,
            [] { deletePicture(); });
    return menu;
}

void MainWindow::onPictureMenuRequest() {
    pictureMenu()->popup(menuPositionFor(QCursor::pos()));
}

void MainWindow::showPicture(const ByteBuffer& bytes) {
    picture_->setPictureBytes(bytes);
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
