#include "qt_dialogs.h"

#include "plain_text.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QSettings>

namespace {

// The folder chooser keeps its history, last folder and view in Qt's settings and reads them
// back on the next start. This program keeps nothing between runs and reads no settings: every
// settings file of this process is looked for below a device file, where none can be.
void keepNoSettings() {
    const QString nowhere = QStringLiteral("/dev/null");
    for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
        QSettings::setPath(QSettings::NativeFormat, scope, nowhere);
        QSettings::setPath(QSettings::IniFormat, scope, nowhere);
    }
}

} // namespace

PathText QtDialogs::chooseFolder(const std::string& title) {
    keepNoSettings();
    QFileDialog dialog(nullptr, QString::fromStdString(title), QDir::homePath());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return QFile::encodeName(QDir::cleanPath(dialog.selectedFiles().first())).toStdString();
}

void QtDialogs::showMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("信息："), QString(), QMessageBox::Ok);
    setPlainText(box, text);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
