#pragma once

#include "fakes.h"
#include "files/wide_text.h"
#include "outside_changes.h"
#include "sequence_arrangement.h"
#include "sequence_state.h"
#include "ui/main_window.h"
#include "ui/picture_view.h"

// One random action sequence, driven through the program as a person drives it: the program
// started on the arrangement, then steps of filing, deleting and undoing with the keys' timing
// (an undo now and then while the copy may still be under way), and changes from outside between
// them. Each action is first made in the model, and the program must tell the person exactly
// when the model says so, count and show what the model counts and shows.

// The program's own window, which also keeps what it was given.
class RecordingWindow : public MainWindow {
  public:
    void showPicture(const ByteBuffer& bytes) override {
        ++shows;
        lastPicture = bytes;
        MainWindow::showPicture(bytes);
    }
    void showProgress(const std::string& text) override {
        captions.push_back(text);
        MainWindow::showProgress(text);
    }
    // Every status that tells something; the window's saying that it waits for a filing (an
    // undo pressed at once, the end), which the model cannot time, and its clearing are not.
    void showStatus(const WideText& text) override {
        const QString shown = qStringOfWideText(text);
        if (!shown.isEmpty() && !shown.startsWith(QStringLiteral("正在"))) {
            ++statuses;
        }
        MainWindow::showStatus(text);
    }

    const PictureView& view() const {
        return *findChild<PictureView*>(QStringLiteral("图片显示框"));
    }

    int shows = 0;
    ByteBuffer lastPicture;
    std::vector<std::string> captions;
    int statuses = 0;
};

class Sequence {
  public:
    Sequence(unsigned seed, std::vector<Place>& places, const PathText& homeLink)
        : state_(seed, places), outside_(state_),
          arrangement_(state_, outside_, places, homeLink, seed) {}

    // Builds the folders and pictures.
    void arrange() { arrangement_.arrange(); }
    // Starts the program on the picture directory; the queue must be its pictures.
    void start(FakeDialogs& dialogs);
    // One action or one change from outside; then the disk must be what the model says.
    void step(const FakeDialogs& dialogs, const RecordingWindow& window);
    // The window shows the picture the model has on show, from the file's own bytes, with the
    // progress the model counts.
    void compareWindow(const RecordingWindow& window) const;

    bool ended() const { return state_.model.ended; }
    const Model& model() const { return state_.model; }
    const QStringList& steps() const { return state_.steps; }
    std::size_t picturePlace() const { return state_.model.picturePlace(); }
    // The folders this sequence made, one on each file system it used.
    const std::map<std::size_t, PathText>& ownFolders() const { return arrangement_.ownFolders(); }

  private:
    std::string shownName() const;
    void readAheadAsTheKeysDo();

    SequenceState state_;
    OutsideChanges outside_;
    Arrangement arrangement_;
};
