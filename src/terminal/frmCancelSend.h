#pragma once

#include <QDialog>

namespace Ui {
class frmCancelSend;
}

// The small window that stays in front while a text file goes out, with the transmission's Cancel.
class frmCancelSend : public QDialog {
    Q_OBJECT
public:
    explicit frmCancelSend(QWidget *parent = nullptr);
    ~frmCancelSend() override;

    void setPath(const QString &path);
    // Cancel (the button or Esc): asks the transmission to stop at its next test.
    void Command1_Click();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override { Command1_Click(); }

private:
    Ui::frmCancelSend *ui;
};
