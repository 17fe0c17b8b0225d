// The dialogs as Qt draws them, for a user whose locale is not Japanese: the folder picker
// still writes its dates in Japanese, as the rest of the interface.
#include "Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void folderPickerDatesAreJapanese();
};

namespace {

/// The text of a column in the picker's row of the entry named name, empty until it is listed.
QString cellOf(const QTreeView& view, const QString& name, int column)
{
    const QAbstractItemModel* model = view.model();
    for (int row = 0; row < model->rowCount(view.rootIndex()); ++row) {
        const QModelIndex entry = model->index(row, 0, view.rootIndex());
        if (entry.data().toString() == name)
            return entry.siblingAtColumn(column).data().toString();
    }
    return {};
}

} // namespace

void TestDialogs::folderPickerDatesAreJapanese()
{
    QTemporaryDir sandbox;
    QVERIFY(QDir(sandbox.path()).mkdir(QStringLiteral("pages")));
    const QDateTime modified = QFileInfo(QDir(sandbox.path()).filePath("pages")).lastModified();
    QString shown;
    // Looks at the picker once it is up and has listed the folder, on a thread of its own.
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        const auto* view =
            picker ? picker->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
        if (!view)
            return;
        shown = cellOf(*view, QStringLiteral("pages"), 3);
        if (!shown.isEmpty())
            picker->reject();
    });
    watch.start(20);

    QtDialogs dialogs;
    QCOMPARE(dialogs.selectDirectory(nullptr, QStringLiteral("フォルダを選択して下さい"),
                                     sandbox.path()),
             QString());
    QCOMPARE(shown,
             QLocale(QLocale::Japanese, QLocale::Japan).toString(modified, QLocale::ShortFormat));
}

int main(int argc, char** argv)
{
    // A user of another locale; Qt reads it once, as it starts.
    qputenv("LC_ALL", "en_US.UTF-8");
    QApplication app(argc, argv);
    TestDialogs test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fmx_dialogs.moc"
