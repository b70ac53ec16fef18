// Pictures, busy frames and fonts that are prepared on demand: each drawing runs once, only when
// its result is first needed, and a picture set later is never overwritten by an older drawing.
#include "platform/BitmapListAnimation.h"
#include "platform/Controls.h"
#include "platform/FontWarmUp.h"

#include <QApplication>
#include <QFontDatabase>
#include <QtTest>

namespace {
QPixmap filled(QColor colour, int side = 4) {
    QPixmap pm(side, side);
    pm.fill(colour);
    return pm;
}

// A drawing function that counts its runs.
struct Drawing {
    int runs = 0;
    QColor colour;
    std::function<QPixmap()> function() {
        return [this] {
            ++runs;
            return filled(colour);
        };
    }
};

QRgb colourOf(const QPixmap& pm) {
    return pm.isNull() ? 0 : pm.toImage().pixel(0, 0);
}
} // namespace

class TstDrawnOnDemand : public QObject {
    Q_OBJECT
private slots:
    void imageListDrawsEachEntryOnceWhenAskedFor() {
        TImageList list;
        Drawing red{0, Qt::red}, blue{0, Qt::blue};
        list.set(0, red.function());
        list.set(3, blue.function());
        QCOMPARE(red.runs + blue.runs, 0);

        QCOMPARE(colourOf(list.at(3)), QColor(Qt::blue).rgb());
        QCOMPARE(colourOf(list.at(3)), QColor(Qt::blue).rgb());
        QCOMPARE(blue.runs, 1);
        QCOMPARE(red.runs, 0);
        QVERIFY(list.at(1).isNull()); // never set
        QVERIFY(list.at(7).isNull()); // past the end

        // A picture set in place of a drawing that never ran replaces it for good.
        list.set(0, filled(Qt::green));
        QCOMPARE(colourOf(list.at(0)), QColor(Qt::green).rgb());
        QCOMPARE(red.runs, 0);
    }

    void imageDrawsWhenShownOrAskedFor() {
        Drawing red{0, Qt::red};
        TImage image;
        image.resize(8, 8);
        image.setPicture(red.function());
        QCOMPARE(red.runs, 0);
        image.grab(); // painting it needs the picture
        QCOMPARE(red.runs, 1);
        QCOMPARE(colourOf(image.picture()), QColor(Qt::red).rgb());
        QCOMPARE(red.runs, 1);

        Drawing blue{0, Qt::blue};
        image.setPicture(blue.function());
        image.setPicture(filled(Qt::green));
        QCOMPARE(colourOf(image.picture()), QColor(Qt::green).rgb());
        QCOMPARE(blue.runs, 0);
    }

    void animationKnowsItsFramesBeforeDrawingThem() {
        int runs = 0;
        TBitmapListAnimation animation;
        animation.setFrames(
            [&runs] {
                ++runs;
                return QList<QPixmap>{filled(Qt::red), filled(Qt::green), filled(Qt::blue)};
            },
            3, 2400);
        QCOMPARE(animation.frameCount(), 3);
        QCOMPARE(animation.timer().interval(), 800);
        animation.Tick(); // ticks step through the count without drawing
        QCOMPARE(animation.frame(), 1);
        QCOMPARE(runs, 0);

        QCOMPARE(colourOf(animation.currentFrame()), QColor(Qt::green).rgb());
        QCOMPARE(colourOf(animation.frameAt(2)), QColor(Qt::blue).rgb());
        QCOMPARE(runs, 1);
    }

    // The font loading ends with its owner, whether or not the application object ever came.
    void fontWarmUpEndsWithOrWithoutTheApplication() {
        { platform::FontWarmUp withoutApplication; }
        platform::FontWarmUp fonts;
        fonts.applicationMade();
        fonts.wait();
        QVERIFY(!QFontDatabase::families().isEmpty());
    }
};

QTEST_MAIN(TstDrawnOnDemand)
#include "tst_drawn_on_demand.moc"
