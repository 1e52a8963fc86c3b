// The picture of the last fast snapshot, floating over the paused machine's
// picture; the machine window sets its picture and its click (which
// restores that snapshot and resumes), and shows it while paused.
#pragma once

#include "platform/ui/zphViewController.h"

class zphImageView;

class zphOSDLastSnapshot : public zphViewController {
    Q_OBJECT

public:
    static constexpr int kWidth = 192, kHeight = 144;

    explicit zphOSDLastSnapshot(QObject *parent = nullptr);

    zphImageView *imageView() const { return imageView_; }

private:
    zphImageView *imageView_;
};
