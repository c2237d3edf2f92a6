#pragma once

#include <QByteArray>
#include <QImage>
#include <QTimer>
#include <QWidget>

// The place where an image of this size stands when drawn as large as fits, centred.
QRect fittedPlace(const QSize& image, const QRect& area);

class PictureView : public QWidget {
    Q_OBJECT
  public:
    explicit PictureView(QWidget* parent = nullptr);

    void setPictureBytes(const QByteArray& bytes);
    const QImage& image() const { return image_; }
    bool showsPlaceholder() const { return image_.isNull() && !bytes_.isNull(); }
    // The picture is fitted beside a strip of this width along the right edge, which other
    // controls cover.
    void setCoveredRight(int width);
    QSize visibleSize() const;
    // The visible size in the screen's own pixels: the size pictures are decoded to fit.
    QSize deviceBox() const;

  Q_SIGNALS:
    // The picture was decoded again for the size the view came to rest at.
    void refittedToNewSize();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void decode();
    // Has the picture decoded again for the screen's pixels once they stop changing.
    void redecodeAtRestIfBoxChanged();
    void replaceImage(QImage image);
    void paintPicture();

    QByteArray bytes_;
    QImage image_;
    QSize decodedFor_;
    int coveredRight_ = 0;
    bool tracePaint_ = false;
    QTimer redecodeTimer_;
};
