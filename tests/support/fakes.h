#pragma once

#include "files/shell_file_operation.h"
#include "files/user_dialogs.h"
#include "sorting/window_operations.h"

#include <QStringList>
#include <functional>

// Records what the workflow shows, in order.
class FakeWindow : public WindowOperations {
  public:
    void showPicture(const ByteBuffer& bytes) override { pictures.push_back(bytes); }
    void showProgress(const std::string& text) override { captions.push_back(text); }
    void clearMarker() override { markerTicked = false; }
    void showStatus(const WideText& text) override { statuses.push_back(text); }
    // The status texts shown, one a line.
    QString statusTexts() const;

    std::vector<ByteBuffer> pictures;
    std::vector<std::string> captions;
    std::vector<WideText> statuses;
    bool markerTicked = false;
};

class FakeDialogs : public UserDialogs {
  public:
    PathText chooseFolder(const std::string& title) override {
        chooserTitles.push_back(title);
        return chosenFolder;
    }
    void showMessage(const QString& text) override {
        messages.push_back(text);
        if (onMessage) {
            onMessage();
        }
    }

    PathText chosenFolder;
    std::vector<std::string> chooserTitles;
    QStringList messages;
    std::function<void()> onMessage;
};

// Answers every request with a set result and keeps the requests. Its trash holds nothing.
class FakeFileShell : public FileShell {
  public:
    ShellResult perform(const ShellRequest& request) override {
        requests.push_back(request);
        return answer;
    }
    RestoreOutcome restoreFromTrash(const PathText& original,
                                    const FileIdentity& /*file*/) override {
        restoreRequests.push_back(original);
        return RestoreOutcome::notInTrash;
    }
    int removeOrphanTrashRecords(const PathText& folder, const TextList& /*files*/) override {
        recordClearings.push_back(folder);
        return 0;
    }

    ShellResult answer;
    std::vector<ShellRequest> requests;
    TextList restoreRequests;
    TextList recordClearings; // the folders whose orphan trash records were asked to go
};

// Installs fresh fakes and an empty sort state for one test.
struct WorkflowFixture {
    WorkflowFixture();
    ~WorkflowFixture();
    WorkflowFixture(const WorkflowFixture&) = delete;
    WorkflowFixture& operator=(const WorkflowFixture&) = delete;

    FakeWindow window;
    FakeDialogs dialogs;
    FakeFileShell shell;
};
