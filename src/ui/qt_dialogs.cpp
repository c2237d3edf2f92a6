#include "qt_dialogs.h"

#include "plain_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSettings>
#include <QTranslator>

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

// Qt's Chinese texts lack the file list's "Folder", and Qt dates the list in the system's
// locale, whatever the texts: the chooser gives those two columns in Chinese itself.
class ChineseFileColumns : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr) {
            return QIdentityProxyModel::data(index, role);
        }
        const QModelIndex source = mapToSource(index);
        if (index.column() == typeColumn && files->isDir(source)) {
            return QStringLiteral("文件夹");
        }
        if (index.column() == dateColumn) {
            return QLocale(QLocale::Chinese, QLocale::China)
                .toString(files->lastModified(source), QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }

  private:
    static constexpr int typeColumn = 2;
    static constexpr int dateColumn = 3;
};

} // namespace

bool installChineseQtTexts() {
    if (QCoreApplication::instance() == nullptr) {
        return false;
    }
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_zh_CN"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator)) {
        return true;
    }
    delete translator;
    return false;
}

PathText QtDialogs::chooseFolder(const std::string& title) {
    keepNoSettings();
    QFileDialog dialog(nullptr, QString::fromStdString(title), QDir::homePath());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new ChineseFileColumns(&dialog));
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
