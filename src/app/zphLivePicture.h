// A running machine's screen in the library: the newest finished frame of
// its triple buffer, copied under the buffer's lock and drawn scaled with
// rounded corners, refreshed 25 times a second; white noise while the
// machine is off. It never waits for the machine or for a display tick.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>

class zphMachineProtocol;

class zphLivePicture : public QWidget {
    Q_OBJECT

public:
    explicit zphLivePicture(QWidget *parent = nullptr);

    void setMachine(std::shared_ptr<zphMachineProtocol> machine);
    std::shared_ptr<zphMachineProtocol> machine() const { return machine_; }
    double cornerRadius = 8;
    // Frames drawn so far, and the longest refresh (copy and draw) in
    // milliseconds (tests, measurements).
    int draws() const { return draws_; }
    double longestRefreshMs() const { return longestMs; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void refresh();

    std::shared_ptr<zphMachineProtocol> machine_;
    QImage picture;
    QTimer timer;
    int draws_ = 0;
    double longestMs = 0;
    unsigned noiseSeed = 1;
};
