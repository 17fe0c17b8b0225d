/*
 * Drives the sample-page pictures of a shown window through its binding and direction combo boxes
 * and checks where eight labels end up and how they get there. A case picks a setting, which moves
 * the pictures before the call returns, and then compares their positions with fixed coordinates
 * without waiting. An event filter on the pictures counts paints and logs moves, which shows that
 * the steps in between reach the screen. The form is built anew before a case and destroyed after
 * it, so a case starts from the saddle, right places.
 */
#include "VclTest.h"

#include <QComboBox>
#include <QLabel>

#include <array>
#include <map>

namespace {

using Places = std::array<QPoint, 8>;

/// Counts paints and records the places of the example pages while they move.
class Watcher : public QObject {
public:
    // Filled through operator[], so a picture that was never painted reads as 0 and fails a
    // minimum check instead of crashing it.
    std::map<QObject*, int> paints;
    std::vector<QPoint> movesOf8;
    // Runs parallel to movesOf8: entry i is how often picture 8 had been painted when move i
    // arrived.
    std::vector<int> paintsBeforeMoveOf8;
    QObject* picture8 = nullptr;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        else if (event->type() == QEvent::Move && watched == picture8) {
            // The widget already has its new position when its move event arrives, so this records
            // where the step went, not where it came from.
            movesOf8.push_back(static_cast<QWidget*>(watched)->pos());
            paintsBeforeMoveOf8.push_back(paints[watched]);
        }
        // False passes the event on, so the label still paints itself while it is being watched.
        return false;
    }
};

} // namespace

// Lets QTest carry the type in a data column. The alias is needed here: written out, the comma in
// the array type would split the macro's argument in two.
Q_DECLARE_METATYPE(Places)

class TestLayoutSample : public QObject {
    Q_OBJECT

public:
    explicit TestLayoutSample(ScriptedDialogs& dialogs) : dialogs_(dialogs) {}

private slots:
    void init()
    {
        dialogs_.reset();
        form_ = showWindow(dialogs_);
    }

    void cleanup() { form_.reset(); }

    void startsAtTheSaddleRightPlaces() { QCOMPARE(places(), saddleRight()); }

    void picturesEndAtThePlacesOfEverySetting_data()
    {
        QTest::addColumn<int>("binding");
        QTest::addColumn<int>("direction");
        QTest::addColumn<Places>("expected");
        // Pairs up a flat list of x and y: {460, 70, 430, 120, ...} makes p[0] = (460, 70) and
        // p[1] = (430, 120). Entry k belongs to picture k + 1.
        const auto at = [](std::array<int, 16> xy) {
            Places p;
            for (int k = 0; k < 8; ++k)
                p[k] = QPoint(xy[2 * k], xy[2 * k + 1]);
            return p;
        };
        QTest::newRow("saddle, right") << 0 << 0 << saddleRight();
        QTest::newRow("saddle, left")
            << 0 << 1
            << at({460, 70, 430, 120, 460, 170, 430, 220, 460, 220, 430, 170, 460, 120, 430, 70});
        QTest::newRow("side, right")
            << 1 << 0
            << at({430, 70, 460, 120, 430, 120, 460, 70, 430, 170, 460, 220, 430, 220, 460, 170});
        QTest::newRow("side, left")
            << 1 << 1
            << at({460, 70, 430, 120, 460, 120, 430, 70, 460, 170, 430, 220, 460, 220, 430, 170});
        QTest::newRow("pouch, right")
            << 2 << 0
            << at({460, 70, 430, 70, 460, 120, 430, 120, 460, 170, 430, 170, 460, 220, 430, 220});
        QTest::newRow("pouch, left")
            << 2 << 1
            << at({430, 70, 460, 70, 430, 120, 460, 120, 430, 170, 460, 170, 430, 220, 460, 220});
    }

    void picturesEndAtThePlacesOfEverySetting()
    {
        QFETCH(int, binding);
        QFETCH(int, direction);
        QFETCH(Places, expected);
        // Taken before the first move and compared after the last, so a label shifted by any of
        // the moves in between is noticed.
        const std::array<QRect, 5> labels = labelGeometries();
        // From every other setting, so that each move starts from a different place.
        for (int fromBinding = 0; fromBinding < 3; ++fromBinding) {
            for (int fromDirection = 0; fromDirection < 2; ++fromDirection) {
                pick(fromBinding, fromDirection);
                // The two boxes change one after the other, so the pictures may pass through a
                // mixed setting first; only the places after both changes are compared.
                pick(binding, direction);
                QCOMPARE(places(), expected);
            }
        }
        QCOMPARE(labelGeometries(), labels);
    }

    void everyStepIsDrawnAtOnce()
    {
        Watcher watcher;
        watcher.picture8 = picture(8);
        for (int k = 1; k <= 8; ++k)
            picture(k)->installEventFilter(&watcher);
        // The window starts at binding 0 and direction 0, so only the first box changes and the
        // pictures make a single run of ten steps.
        pick(2, 0);
        // Overlapping neighbours are drawn along with a picture, so a picture may be drawn
        // more often than it moves, but never less.
        for (int k = 1; k <= 8; ++k)
            QVERIFY(watcher.paints[picture(k)] >= 10);
        // Picture 8 goes from (460, 70) to (430, 220): 3 left and 15 down per step, each step
        // drawn before the next one is made.
        QCOMPARE(watcher.movesOf8.size(), std::size_t(10));
        for (int step = 1; step <= 10; ++step) {
            QCOMPARE(watcher.movesOf8[step - 1], QPoint(460 - 3 * step, 70 + 15 * step));
            // Before move 1 no paint is required, before move 10 at least nine: a run that drew
            // only at its end would fail from step 2 on.
            QVERIFY(watcher.paintsBeforeMoveOf8[step - 1] >= step - 1);
        }
    }

    void theSameSettingAgainMovesNothingButStillDraws()
    {
        pick(1, 1);
        const Places before = places();
        Watcher watcher;
        for (int k = 1; k <= 8; ++k)
            picture(k)->installEventFilter(&watcher);
        // Called directly because choosing the index a combo box already has emits no change
        // signal, so pick() would start nothing.
        form_->MoveSample(1, 1);
        QCOMPARE(places(), before);
        for (int k = 1; k <= 8; ++k)
            QVERIFY(watcher.paints[picture(k)] >= 10);
    }

private:
    static Places saddleRight()
    {
        return {QPoint(430, 70),  QPoint(460, 120), QPoint(430, 170), QPoint(460, 220),
                QPoint(430, 220), QPoint(460, 170), QPoint(430, 120), QPoint(460, 70)};
    }

    QLabel* picture(int k) const
    {
        return form_->findChild<QLabel*>(QStringLiteral("Img_No_%1").arg(k));
    }

    Places places() const
    {
        Places p;
        for (int k = 1; k <= 8; ++k)
            p[k - 1] = picture(k)->pos();
        return p;
    }

    std::array<QRect, 5> labelGeometries() const
    {
        std::array<QRect, 5> g;
        int i = 0;
        for (const char* name : {"Label10", "Label13", "Label14", "Label15", "Label16"})
            g[i++] = control<QLabel>(form_.get(), name)->geometry();
        return g;
    }

    // Works through the boxes' change signals, as a user's choice would; a box that already stands
    // at the wanted index does nothing.
    void pick(int binding, int direction)
    {
        control<QComboBox>(form_.get(), "Cmb_Shu")->setCurrentIndex(binding);
        control<QComboBox>(form_.get(), "Cmb_Toji")->setCurrentIndex(direction);
    }

    ScriptedDialogs& dialogs_;
    std::unique_ptr<TForm1> form_;
};

VORNEL_VCL_TEST_MAIN(TestLayoutSample)
#include "tst_vcl_layout_sample.moc"
