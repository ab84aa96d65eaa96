#pragma once

#include <QObject>

// Wakes every wait at once, so that it can test its flags (Cancel, a window closed, the program ending).
class WaitWaker : public QObject {
    Q_OBJECT
public:
    static WaitWaker &instance();
signals:
    void wake();
};
