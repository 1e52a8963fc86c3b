// A view that interface files place where the plasma should show: it holds
// a zphShaderLayer over its whole area, which animates by itself.
#pragma once

#include <QString>
#include <QWidget>

class zphShaderLayer;

class zphShaderView : public QWidget {
    Q_OBJECT

public:
    explicit zphShaderView(QWidget *parent = nullptr);

    zphShaderLayer *shaderL() const { return shaderL_; }
    // Kept for the interface file; the layer always draws the plasma.
    const QString &programName() const { return programName_; }
    void setProgramName(const QString &name) { programName_ = name; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    zphShaderLayer *shaderL_;
    QString programName_;
};
