// The on-screen display's timing on the offscreen platform, with interface
// time scaled by 0.05 (a 2 s fade takes 100 ms).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPropertyAnimation>
#include <QTest>

#include "kit/zphImageView.h"
#include "machine_time.h"
#include "app/zphOSDViewController.h"
#include "platform/ui/zphUiTime.h"

namespace {

using zphtest::waitFor;

// A fade of the display under way: its opacity animation running.
bool fading(const zphOSDViewController &osd) {
    for (const QPropertyAnimation *a : osd.findChildren<QPropertyAnimation *>())
        if (a->state() == QAbstractAnimation::Running) return true;
    return false;
}

}  // namespace

TEST(OnScreenDisplay, AMessageFadesInHoldsAndFadesOut) {
    zphOSDViewController osd;
    EXPECT_TRUE(osd.visible());
    EXPECT_TRUE(osd.view()->isHidden());
    osd.showMessage("Tape playing", QPixmap());
    EXPECT_FALSE(osd.view()->isHidden());
    EXPECT_EQ(osd.label()->text(), "Tape playing");
    EXPECT_EQ(osd.label()->font().pixelSize(), 22);
    EXPECT_EQ(osd.imgView()->width(), 0) << "no icon: width 0";
    ASSERT_TRUE(waitFor([&] { return osd.alpha() == 1.0; }));
    ASSERT_TRUE(waitFor([&] { return osd.alpha() < 1.0; })) << "after the hold it fades";
    ASSERT_TRUE(waitFor([&] { return osd.alpha() == 0.0; }));
}

TEST(OnScreenDisplay, ANewerMessageRestartsTheCycleAndOnlyItFades) {
    zphOSDViewController osd;
    osd.showMessage("first", QPixmap());
    // Shown in full: the first message's hold has begun.
    ASSERT_TRUE(waitFor([&] { return osd.alpha() == 1.0 && !fading(osd); }));
    osd.showMessage("second", 16, QPixmap(120, 60));
    EXPECT_EQ(osd.label()->font().pixelSize(), 16);
    EXPECT_EQ(osd.imgView()->minimumWidth(), 120) << "a 120 x 60 icon is 120 wide";
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(waitFor([&] { return osd.alpha() == 1.0; }));
    // The first message's hold would end under 2 s in; the second's ends
    // at 4 s (its fade in, then its own hold). The host's load can only make
    // the time longer.
    ASSERT_TRUE(waitFor([&] { return osd.alpha() < 1.0; }));
    EXPECT_GE(since.elapsed(), zphUiMs(4.0) - 5) << "the older hold did nothing";
    EXPECT_EQ(osd.label()->text(), "second");
}

TEST(OnScreenDisplay, ATimedMessageGivesWayToTheFixedTextAndClearingHidesAtOnce) {
    zphOSDViewController osd;
    osd.fixedText("Warping...", QPixmap());
    EXPECT_FALSE(osd.view()->isHidden());
    EXPECT_EQ(osd.alpha(), 1.0);
    osd.showMessage("Tape stopped", QPixmap());
    // The message's hold ends by putting the fixed text back, where its
    // fade-out would have begun; nothing else is timed after it.
    ASSERT_TRUE(waitFor([&] { return osd.label()->text() == "Warping..."; }));
    EXPECT_FALSE(fading(osd)) << "no fade-out over the fixed text";
    EXPECT_EQ(osd.alpha(), 1.0);
    EXPECT_EQ(osd.label()->text(), "Warping...");
    osd.fixedText(QString(), QPixmap());
    EXPECT_TRUE(osd.view()->isHidden());

    osd.setVisible(false);
    osd.showMessage("dropped", QPixmap());
    EXPECT_TRUE(osd.view()->isHidden()) << "not visible: timed messages are dropped";
}

// A stop of the tape deck shows "Tape stopped" and then ends warp, which
// clears the persistent text: the message is still seen, then fades.
TEST(OnScreenDisplay, ClearingTheFixedTextLeavesATimedMessageItsCycle) {
    for (const bool warping : {false, true}) {
        zphOSDViewController osd;
        if (warping) osd.fixedText("Warping...", QPixmap());
        osd.showMessage("Tape stopped", QPixmap(120, 60));
        osd.fixedText(QString(), QPixmap());
        EXPECT_FALSE(osd.view()->isHidden()) << warping;
        EXPECT_EQ(osd.label()->text(), "Tape stopped");
        EXPECT_EQ(osd.imgView()->minimumWidth(), 120) << "the message keeps its icon";
        EXPECT_TRUE(osd.fixedText().isNull());
        ASSERT_TRUE(waitFor([&] { return osd.alpha() == 1.0; }));
        ASSERT_TRUE(waitFor([&] { return osd.alpha() == 0.0; })) << "it fades out, nothing comes back";
        EXPECT_EQ(osd.label()->text(), "Tape stopped");
    }
}
