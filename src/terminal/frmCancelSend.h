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

    // A transmission of `path` runs: the window shows it and stays in front.
    void start(const QString &path);
    // The transmission has cleaned up: the window hides until the next one.
    void finish();
    // Cancel (the button or Esc).
    void Command1_Click();

signals:
    // The operator asks the transmission to stop.
    void cancelled();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override { Command1_Click(); }

private:
    Ui::frmCancelSend *ui;
    bool m_running = false;
};
