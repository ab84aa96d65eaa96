#pragma once

#include <QWidget>

namespace Ui {
class frmSplash;
}

// The borderless window on screen while the main window loads.
class frmSplash : public QWidget {
    Q_OBJECT
public:
    explicit frmSplash(QWidget *parent = nullptr);
    ~frmSplash() override;

private:
    Ui::frmSplash *ui;
};
