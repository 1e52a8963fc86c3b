// Told when a zphBackgroundView is clicked.
#pragma once

class zphBackgroundView;

class zphBackgroundViewDelegate {
public:
    virtual ~zphBackgroundViewDelegate() = default;
    virtual void zphMouseDown(zphBackgroundView *view) = 0;
};
