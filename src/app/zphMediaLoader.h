// A panel that loads a medium from a file the user picks (the tape deck,
// the +3's drives): it runs the shared open panel itself.
#pragma once

class QObject;

class zphMediaLoader {
public:
    virtual ~zphMediaLoader() = default;
    virtual void loadMedia(QObject *sender) = 0;
};
