#pragma once

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// A TCP proxy on loopback that holds every chunk for `delayMs` in each direction, in order: a broker as
// far away as a slow network puts it. Runs on the test's event loop.
class DelayProxy : public QObject {
public:
    DelayProxy(int upstreamPort, int delayMs) : m_upstream(upstreamPort), m_delayMs(delayMs)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                auto *upstream = new QTcpSocket(client);
                upstream->connectToHost(QHostAddress::LocalHost, quint16(m_upstream));
                pipe(client, upstream);
                pipe(upstream, client);
                connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            }
        });
    }
    int port() const { return m_server.serverPort(); }

private:
    // Bytes read from `from` go to `to` `delayMs` later; a socket not connected yet takes them once it is.
    void pipe(QTcpSocket *from, QTcpSocket *to)
    {
        connect(from, &QTcpSocket::readyRead, to, [this, from, to] {
            const QByteArray bytes = from->readAll();
            QTimer::singleShot(m_delayMs, Qt::PreciseTimer, to, [to, bytes] { to->write(bytes); });
        });
    }

    QTcpServer m_server;
    int m_upstream;
    int m_delayMs;
};
