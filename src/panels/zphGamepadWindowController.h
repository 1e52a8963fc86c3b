// The pad identification wizard: a sheet over the configuration panel that
// asks for one press to identify a pad, then for the inputs of the seven pad
// functions (Up, Down, Left, Right, Snapshot, Pause, Joystick type) in turn,
// and stores the map for that pad model. While it runs it holds the game-pad
// manager's input closure, so no machine sees the pads. With no pad plugged
// in it says so, and watches for one: a pad plugged in is asked for its
// press (the manager's plug closures are chained meanwhile).
//
//   wizard.beginConfig();   // takes the input closure
//   wizard.dialog()->open();  // window-modal; its end calls endConfig
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPointer>

#include <array>
#include <memory>

#include "host/input/zphInputManager.h"

class zphGamepadWindowController : public QObject {
    Q_OBJECT

public:
    zphGamepadWindowController(zphInputManager &manager, QWidget *parent = nullptr);
    ~zphGamepadWindowController() override;

    // The eight prompts, in order.
    static const std::array<const char *, 8> phases;
    // Shown instead of closing when the map could not be saved (it is used
    // for this run all the same).
    static const char *const kSaveFailedText;
    // Shown instead of the first prompt while no pad is plugged in.
    static const char *const kNoPadText;

    // Loads the window, takes the manager's input closure and asks for the
    // identifying press. Ignored while a run is going on.
    void beginConfig();
    // Gives the manager its closure back (only after a beginConfig).
    void endConfig();
    // Ends the sheet with code 0.
    void onCancel();

    QDialog *dialog();
    QLabel *label() const { return label_; }
    uint32_t state() const { return state_; }
    bool active() const { return active_; }

private:
    void received(const std::shared_ptr<zphGamepad> &pad, uint32_t element, uint32_t pressed);
    void show(uint32_t phase);
    // A pad came or went: the first prompt follows; the pad being assigned
    // gone, the run starts again.
    void padsChanged(const std::shared_ptr<zphGamepad> &gone);

    zphInputManager &manager_;
    QPointer<QWidget> parent_;
    std::unique_ptr<QDialog> dialog_;
    QPointer<QLabel> label_;
    uint32_t state_ = 0;
    bool active_ = false;
    std::shared_ptr<zphGamepad> configuring_;
    zphJoyEventBlock ant_;
    zphJoyDeviceBlock antPlugged_, antUnplugged_;
    zphPadMap map_{};
};
