#pragma once

#include <QScrollArea>
#include <QVBoxLayout>

// A column of text buttons that scrolls when they need more room than it has, so that every
// save folder can be reached. Reports a click with the button's 0-based position.
class FolderToolbar : public QScrollArea {
    Q_OBJECT
  public:
    static constexpr int buttonHeight = 36;
    static constexpr int spacing = 4;

    explicit FolderToolbar(QWidget* parent = nullptr);

    void appendButton(const QString& title, QRgb fontColour);
    int buttonCount() const;
    class QPushButton* button(int position) const;

  Q_SIGNALS:
    void buttonClicked(int position);

  private:
    QWidget* column_;
    QVBoxLayout* layout_;
};

#include "files/types.h"

#include <cstdint>

// 0x00BBGGRR with an alpha byte to 0xAARRGGBB; the alpha is opaque unless given.
std::uint32_t argbFromRgb(std::uint32_t colour, std::uint8_t alpha, bool alphaGiven);

// "12.misc": the button's 1-based number, a dot and the folder's title.
std::string folderButtonLabel(int number, const PathText& folder);

// "保存文件夹" in the folder of the running executable, whatever name it was started by.
PathText saveFolderRoot();

// Lists the save folders into the sort state and gives each a numbered button, in order.
void fillFolderToolbar(FolderToolbar& toolbar, const PathText& root = saveFolderRoot());
