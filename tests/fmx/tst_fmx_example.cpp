// The layout example: eight pictures glide to the places of an eight-page booklet whenever
// the binding type, the direction or the output format changes.
#include "FmxTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QVariantAnimation>

using Places = QList<QPoint>;

class TestExample : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsAtSaddleRightPlaces();
    void targets_data();
    void targets();
    void animationsAsDesigned();
    void startsFromWhereEachPictureIs();
    void formatChangeRestartsWithoutMoving();

private:
    QLabel* picture(int k) const
    {
        // Pictures are numbered from 1 to 8, while the lists of places count from 0: Image3 stands
        // at index 2.
        return t_.form->findChild<QLabel*>(QStringLiteral("Image%1").arg(k));
    }
    QVariantAnimation* animation(int k, char axis) const
    {
        // Each picture has one animation per axis, so k = 3 and axis 'X' look up
        // FloatAnimation3_X. The search from the form is recursive and finds it under its picture.
        return t_.form->findChild<QVariantAnimation*>(
            QStringLiteral("FloatAnimation%1_%2").arg(k).arg(QLatin1Char(axis)));
    }
    Places places() const;
    bool allStopped() const;

    FormUnderTest t_;
};

void TestExample::init()
{
    // Replaced while no form exists, since a form refers to this object. Each test then starts on
    // a new window with its combo boxes untouched.
    t_.dialogs = {};
    t_.open();
}

void TestExample::cleanup()
{
    // Destroys the window with its animations, and so also any connection a test made to them,
    // before the next init().
    t_.form.reset();
}

Places TestExample::places() const
{
    Places result;
    for (int k = 1; k <= 8; ++k)
        result.append(picture(k)->pos());
    return result;
}

bool TestExample::allStopped() const
{
    // Sixteen animations are asked, and a paused one counts as not stopped.
    for (int k = 1; k <= 8; ++k)
        for (char axis : {'X', 'Y'})
            if (animation(k, axis)->state() != QAbstractAnimation::Stopped)
                return false;
    return true;
}

// Entry k - 1 is the place of picture k, in columns x = 400 and 430 and rows 50 apart from y =
// 100. Pictures whose numbers add up to 9 share a row: 1 and 8 are at the top, 4 and 5 at the
// bottom.
const Places saddleRight{{400, 100}, {430, 150}, {400, 200}, {430, 250},
                         {400, 250}, {430, 200}, {400, 150}, {430, 100}};

void TestExample::startsAtSaddleRightPlaces()
{
    QCOMPARE(places(), saddleRight);
    QVERIFY(allStopped());
}

void TestExample::targets_data()
{
    QTest::addColumn<int>("binding");
    QTest::addColumn<int>("direction");
    QTest::addColumn<Places>("expected");
    // Pictures go two to a row in reading order, starting in the right column here. Pouch and
    // four-panel expect the same places, so both use these lists.
    const Places pouchRight{{430, 100}, {400, 100}, {430, 150}, {400, 150},
                            {430, 200}, {400, 200}, {430, 250}, {400, 250}};
    const Places pouchLeft{{400, 100}, {430, 100}, {400, 150}, {430, 150},
                           {400, 200}, {430, 200}, {400, 250}, {430, 250}};
    QTest::newRow("saddle, right") << 0 << 0 << saddleRight;
    // Left mirrors right in every binding type: the row stays and the column swaps, so x becomes
    // 830 - x. Picture 1 goes from 400 to 430.
    QTest::newRow("saddle, left") << 0 << 1
                                  << Places{{430, 100}, {400, 150}, {430, 200}, {400, 250},
                                            {430, 250}, {400, 200}, {430, 150}, {400, 100}};
    // Four pictures fill two rows, with 1 and 4 above 2 and 3; pictures 5 to 8 repeat the pattern
    // 100 pixels lower.
    QTest::newRow("side, right") << 1 << 0
                                 << Places{{400, 100}, {430, 150}, {400, 150}, {430, 100},
                                           {400, 200}, {430, 250}, {400, 250}, {430, 200}};
    QTest::newRow("side, left") << 1 << 1 << Places{{430, 100}, {400, 150}, {430, 150}, {400, 100},
                                                    {430, 200}, {400, 250}, {430, 250}, {400, 200}};
    QTest::newRow("pouch, right") << 2 << 0 << pouchRight;
    QTest::newRow("pouch, left") << 2 << 1 << pouchLeft;
    QTest::newRow("four-panel, right") << 3 << 0 << pouchRight;
    QTest::newRow("four-panel, left") << 3 << 1 << pouchLeft;
}

void TestExample::targets()
{
    QFETCH(int, binding);
    QFETCH(int, direction);
    QFETCH(Places, expected);
    // Setting the direction first and then the binding type goes through a move of each.
    pickItem(t_.control<QComboBox>("ComboBox_Hoko"), direction);
    pickItem(t_.control<QComboBox>("ComboBox_Shu"), binding);
    // The animations are already running when pickItem returns, so this cannot pass before the
    // move; it keeps the event loop turning until all have ended.
    QTRY_VERIFY(allStopped());
    QCOMPARE(places(), expected);
}

void TestExample::animationsAsDesigned()
{
    // Before any change both axes last 200 ms; the 300 ms down the page are expected only once a
    // change has started a move.
    for (int k = 1; k <= 8; ++k) {
        QCOMPARE(animation(k, 'X')->parent(), picture(k));
        QCOMPARE(animation(k, 'Y')->parent(), picture(k));
        QCOMPARE(animation(k, 'X')->duration(), 200);
        QCOMPARE(animation(k, 'Y')->duration(), 200);
    }
    // From saddle right to saddle left only the columns change, yet the vertical animations are
    // expected to run as well.
    pickItem(t_.control<QComboBox>("ComboBox_Hoko"), 1);
    for (int k = 1; k <= 8; ++k) {
        QCOMPARE(animation(k, 'X')->duration(), 200);
        QCOMPARE(animation(k, 'Y')->duration(), 300);
        QCOMPARE(animation(k, 'X')->state(), QAbstractAnimation::Running);
        QCOMPARE(animation(k, 'Y')->state(), QAbstractAnimation::Running);
    }
    QTRY_VERIFY(allStopped());
    // Across 0.2 s, down 0.3 s: a picture that changes row and column reaches its column first.
    QPoint whenAcrossEnded;
    bool downStillRunning = false;
    // The lambda writes to locals of this function, so the wait below must see the animation
    // finish before they go out of scope.
    connect(animation(3, 'X'), &QAbstractAnimation::finished, this, [&] {
        whenAcrossEnded = picture(3)->pos();
        downStillRunning = animation(3, 'Y')->state() == QAbstractAnimation::Running;
    });
    // Picture 3 stands at (430, 200) for saddle left and ends at (400, 150) for pouch left. When x
    // arrives at 400, y must still be above 150 on its way from 200.
    pickItem(t_.control<QComboBox>("ComboBox_Shu"), 2);
    QTRY_VERIFY(allStopped());
    QCOMPARE(whenAcrossEnded.x(), 400);
    QVERIFY(whenAcrossEnded.y() > 150);
    QVERIFY(downStillRunning);
    QCOMPARE(picture(3)->pos(), QPoint(400, 150));
}

void TestExample::startsFromWhereEachPictureIs()
{
    auto* direction = t_.control<QComboBox>("ComboBox_Hoko");
    pickItem(direction, 1);
    // Held a third of the way down and half way across, wherever the clock has got to.
    for (int k = 1; k <= 8; ++k) {
        for (char axis : {'X', 'Y'}) {
            // Paused first, so that the clock cannot move the animation on after its time is set.
            // 100 ms is half of 200 across and a third of 300 down.
            animation(k, axis)->pause();
            animation(k, axis)->setCurrentTime(100);
        }
    }
    const Places midway = places();
    // Makes sure the pictures have left their old places; otherwise the checks below would pass
    // without any turn in mid-flight.
    QVERIFY(midway != saddleRight);

    pickItem(direction, 0);

    for (int k = 1; k <= 8; ++k) {
        // The way back must start at the held position, not at the target that the interrupted
        // move was heading for.
        QCOMPARE(animation(k, 'X')->startValue().toInt(), midway[k - 1].x());
        QCOMPARE(animation(k, 'Y')->startValue().toInt(), midway[k - 1].y());
    }
    // No picture jumped: each is still where the turn began, then ends at the old place.
    QCOMPARE(places(), midway);
    QTRY_VERIFY(allStopped());
    QCOMPARE(places(), saddleRight);
}

void TestExample::formatChangeRestartsWithoutMoving()
{
    // Item 2 is reached through item 1, so the format changes twice. The animation must run
    // although picture 1 already stands at its target, and the places are the same afterwards.
    pickItem(t_.control<QComboBox>("ComboBox_Kesiki"), 2);
    QCOMPARE(animation(1, 'X')->state(), QAbstractAnimation::Running);
    QTRY_VERIFY(allStopped());
    QCOMPARE(places(), saddleRight);
}

// The generated main() creates a plain QApplication; the scripted dialogs reach the window through
// FormUnderTest instead.
QTEST_MAIN(TestExample)
#include "tst_fmx_example.moc"
