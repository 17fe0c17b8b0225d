// The folder picker, run in an English environment: it must speak Japanese all the same.
#include "FolderDialog.h"
#include "VclTest.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <chrono>
#include <filesystem>

namespace {

/// The picker, shown at a folder that holds one folder, "sub", last changed at a known time.
struct ShownPicker {
    QTemporaryDir folder;
    std::unique_ptr<QFileDialog> dialog;

    ShownPicker()
    {
        QDir(folder.path()).mkdir(QStringLiteral("sub"));
        const QDateTime changed(QDate(2024, 3, 5), QTime(6, 7));
        std::filesystem::last_write_time(
            QDir(folder.path()).filePath(QStringLiteral("sub")).toStdString(),
            std::chrono::file_clock::from_sys(
                std::chrono::sys_seconds(std::chrono::seconds(changed.toSecsSinceEpoch()))));
        dialog = makeFolderDialog(QStringLiteral("元フォルダの選択"), folder.path());
        dialog->show();
    }

    QTreeView* details() const { return dialog->findChild<QTreeView*>(); }

    /// The text that the detail view shows for "sub" in column; empty until the folder is read.
    QString subText(int column) const
    {
        const QAbstractItemModel* model = details()->model();
        const QModelIndex root = details()->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row)
            if (model->index(row, 0, root).data().toString() == QStringLiteral("sub"))
                return model->index(row, column, root).data().toString();
        return {};
    }
};

/// How far the drawn part of image reaches across and down, in pixels.
QSize inkExtent(const QImage& image)
{
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 128)
                ink |= QRect(x, y, 1, 1);
    return ink.size();
}

} // namespace

class TestFolderDialog : public QObject {
    Q_OBJECT

public:
    explicit TestFolderDialog(ScriptedDialogs& dialogs) : dialogs_(dialogs) {}

private slots:
    void initTestCase()
    {
        // Otherwise the test would prove nothing about a desktop in another language.
        QCOMPARE(QLocale::system().language(), QLocale::English);
    }

    void columnsAreNamedInJapanese_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("name");
        QTest::newRow("name") << 0 << QStringLiteral("名前");
        QTest::newRow("size") << 1 << QStringLiteral("サイズ");
        QTest::newRow("kind") << 2 << QStringLiteral("タイプ");
        QTest::newRow("last change") << 3 << QStringLiteral("更新日");
    }

    void columnsAreNamedInJapanese()
    {
        QFETCH(int, column);
        QFETCH(QString, name);
        ShownPicker picker;
        QCOMPARE(picker.details()->model()->headerData(column, Qt::Horizontal).toString(), name);
    }

    void aFolderIsDescribedInJapanese_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::newRow("kind") << 2 << QStringLiteral("フォルダ");
        QTest::newRow("last change") << 3 << QStringLiteral("2024/03/05 6:07");
    }

    void aFolderIsDescribedInJapanese()
    {
        QFETCH(int, column);
        QFETCH(QString, text);
        ShownPicker picker;
        QTRY_COMPARE_WITH_TIMEOUT(picker.subText(column), text, 20000);
        // Wide enough for the text: none is cut short.
        const QTreeView* details = picker.details();
        QVERIFY(details->columnWidth(column) > details->fontMetrics().horizontalAdvance(text));
    }

    void everyTextShownIsJapanese()
    {
        ShownPicker picker;
        const QRegularExpression english(QStringLiteral("[A-Za-z]{2,}"));
        QStringList texts;
        for (const QLabel* label : picker.dialog->findChildren<QLabel*>())
            if (label->isVisible())
                texts << label->text();
        for (const QAbstractButton* button : picker.dialog->findChildren<QAbstractButton*>())
            if (button->isVisible())
                texts << button->text() << button->toolTip();
        QVERIFY(texts.contains(QStringLiteral("選択(&C)")));
        QVERIFY(texts.contains(QStringLiteral("キャンセル")));
        for (const QString& text : texts)
            QVERIFY2(!english.match(text).hasMatch(), qPrintable(text));
    }

    void toolButtonsDrawWholeIcons()
    {
        // At the screen's density: CTest runs this once more with QT_SCALE_FACTOR=2.
        ShownPicker picker;
        const qreal density = picker.dialog->devicePixelRatio();
        const QList<QToolButton*> buttons = picker.dialog->findChildren<QToolButton*>();
        QVERIFY(buttons.size() >= 5);
        for (const QToolButton* button : buttons) {
            const QSize size = button->iconSize();
            const QImage drawn = button->icon().pixmap(size, density).toImage();
            QCOMPARE(drawn.size(), size * density);
            // An arrow or a folder spans most of its square, not a dot in the middle of it.
            const QSize ink = inkExtent(drawn);
            QVERIFY2(std::max(ink.width(), ink.height()) >= drawn.width() * 5 / 8,
                     qPrintable(button->toolTip()));
        }
    }

    void choosingAFolderReturnsIt_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }

    void choosingAFolderReturnsIt()
    {
        QFETCH(bool, confirmed);
        QTemporaryDir folder;
        QDir(folder.path()).mkdir(QStringLiteral("sub"));
        const QString sub = QDir(folder.path()).filePath(QStringLiteral("sub"));
        // Answered from inside the picker's own event loop, once it is shown.
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("先フォルダの選択"));
            if (!confirmed) {
                dialog->reject();
                return;
            }
            dialog->selectFile(sub);
            // The Choose button's slot, which QFileDialog makes protected but QDialog offers.
            static_cast<QDialog*>(dialog)->accept();
        });
        QtDialogs dialogs;
        const std::optional<QString> chosen =
            dialogs.selectDirectory(QStringLiteral("先フォルダの選択"), folder.path());
        QCOMPARE(chosen, confirmed ? std::optional<QString>(sub) : std::nullopt);
    }

private:
    ScriptedDialogs& dialogs_;
};

VORNEL_VCL_TEST_MAIN(TestFolderDialog)
#include "tst_vcl_folder_dialog.moc"
