/*
 * Builds a scrolling column of save-folder buttons and fills it from the folders under the save
 * root. Each button is inserted above one trailing stretch, so the layout's count less one is the
 * number of buttons and a button's layout index is its position. fillFolderToolbar lists the
 * subfolders into sortState.saveFolders and appends one button per folder in that order, so a
 * clicked position indexes the same list.
 */
#include "folder_toolbar.h"

#include "files/directory_listing.h"
#include "files/path_names.h"
#include "files/wide_text.h"
#include "plain_text.h"
#include "sorting/sort_state.h"

#include <QPushButton>
#include <filesystem>

FolderToolbar::FolderToolbar(QWidget* parent)
    : QScrollArea(parent), column_(new QWidget), layout_(new QVBoxLayout(column_)) {
    layout_->setContentsMargins(spacing, spacing, spacing, spacing);
    layout_->setSpacing(spacing);
    // Added before any button, the stretch stays last and keeps the buttons packed at the top.
    layout_->addStretch();
    setWidget(column_);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
}

void FolderToolbar::appendButton(const QString& title, QRgb fontColour) {
    auto* button = new QPushButton(column_);
    setPlainText(*button, title);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; "
                                         "padding: 6px; }")
                              .arg(QColor::fromRgba(fontColour).name(QColor::HexArgb)));
    setPlainToolTip(*button, title);
    button->setFixedHeight(buttonHeight);
    button->setFocusPolicy(Qt::NoFocus);
    // Read before inserting, so the new button lands just above the stretch: with two buttons
    // already, it goes in at position 2.
    const int position = buttonCount();
    layout_->insertWidget(position, button);
    connect(button, &QPushButton::clicked, this,
            [this, position] { Q_EMIT buttonClicked(position); });
}

int FolderToolbar::buttonCount() const {
    // The stretch item is not a button.
    return layout_->count() - 1;
}

QPushButton* FolderToolbar::button(int position) const {
    return qobject_cast<QPushButton*>(layout_->itemAt(position)->widget());
}

std::uint32_t argbFromRgb(std::uint32_t colour, std::uint8_t alpha, bool alphaGiven) {
    // For example, 0x00332211 without an alpha gives red 0x11, green 0x22, blue 0x33, and so
    // 0xFF112233.
    const std::uint32_t red = colour & 0xFF;
    const std::uint32_t green = (colour >> 8) & 0xFF;
    const std::uint32_t blue = (colour >> 16) & 0xFF;
    const std::uint32_t opacity = alphaGiven ? alpha : 0xFF;
    return opacity << 24 | red << 16 | green << 8 | blue;
}

std::string folderButtonLabel(int number, const PathText& folder) {
    return std::to_string(number) + "." + folderTitleOf(folder);
}

PathText saveFolderRoot() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return joinPath(executable.parent_path().native(), "保存文件夹");
}

void fillFolderToolbar(FolderToolbar& toolbar, const PathText& root) {
    listSubfolders(root, sortState.saveFolders);
    const auto count = static_cast<int>(sortState.saveFolders.size());
    const QRgb black = argbFromRgb(0, 255, true);
    // Labels count from 1 while the list is 0-based, hence number - 1.
    for (int number = 1; number <= count; ++number) {
        const std::string label =
            folderButtonLabel(number, sortState.saveFolders[static_cast<std::size_t>(number - 1)]);
        toolbar.appendButton(qStringOfWideText(wideTextOfLabel(label)), black);
    }
}
