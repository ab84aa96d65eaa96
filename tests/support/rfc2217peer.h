#pragma once

#include "ser2net.h"
#include "serial/gensioloop.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <QString>
#include <gensio/gensio.h>
#include <gensio/sergensio.h>
#include <mutex>
#include <utility>
#include <vector>

// An RFC 2217 server of the test's own on loopback (gensio's telnet accepter, in server mode): it notes
// every line control a client asks for, in order, answers it as a server does (unless made not to), and
// reports modem lines and line errors as the test says.
class Rfc2217Peer {
public:
    explicit Rfc2217Peer(bool answers = true) : m_answers(answers) { }
    ~Rfc2217Peer()
    {
        if (m_acc) {
            gensio_acc_shutdown_s(m_acc);
            gensio_acc_free(m_acc);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_io)
            gensio_free(m_io);
    }

    bool listen()
    {
        m_port = static_cast<quint16>(loopback::freePort());
        const QByteArray str = QStringLiteral("telnet(rfc2217),tcp,127.0.0.1,%1").arg(m_port).toUtf8();
        return str_to_gensio_accepter(str.constData(), gensioloop::funcs(), &Rfc2217Peer::onAccepter, this,
                                      &m_acc)
            == 0
            && gensio_acc_startup(m_acc) == 0;
    }
    quint16 port() const { return m_port; }

    // Whether the client asked for `control` ("baud", "dtr", "rts", "break", ...) with `value`.
    bool seen(const char *control, unsigned int value) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return indexOf(control, value) >= 0;
    }
    // Whether a break began after the `control` request with `value`.
    bool breakAfter(const char *control, unsigned int value) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int at = indexOf(control, value);
        const int brk = indexOf("break", SERGENSIO_BREAK_ON);
        return at >= 0 && brk > at;
    }

    void modemState(unsigned int state)
    {
        withClient([&](sergensio *s) { sergensio_modemstate(s, state); });
    }
    void lineState(unsigned int state)
    {
        withClient([&](sergensio *s) { sergensio_linestate(s, state); });
    }

private:
    int indexOf(const char *control, unsigned int value) const
    {
        for (size_t i = 0; i < m_seen.size(); ++i)
            if (m_seen[i].first == control && m_seen[i].second == value)
                return static_cast<int>(i);
        return -1;
    }

    template<typename F> void withClient(F f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_io)
            f(gensio_to_sergensio(m_io));
    }

    static int onAccepter(gensio_accepter *, void *user, int event, void *data)
    {
        if (event != GENSIO_ACC_EVENT_NEW_CONNECTION)
            return GE_NOTSUP;
        auto *self = static_cast<Rfc2217Peer *>(user);
        auto *io = static_cast<gensio *>(data);
        gensio_set_callback(io, &Rfc2217Peer::onEvent, self);
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_io = io;
        }
        gensio_set_read_callback_enable(io, true);
        return 0;
    }

    static int onEvent(gensio *io, void *user, int event, int err, unsigned char *buf, gensiods *,
                       const char *const *)
    {
        auto *self = static_cast<Rfc2217Peer *>(user);
        if (event == GENSIO_EVENT_READ) {
            if (err)
                gensio_set_read_callback_enable(io, false);
            return 0; // the bytes are not what this peer is for
        }
        using Answer = int (*)(sergensio *, unsigned int, sergensio_done, void *);
        struct Control {
            int event;
            const char *name;
            Answer answer; // the server's reply, with the value now in force
        };
        static const Control controls[] = {
            { GENSIO_EVENT_SER_BAUD, "baud", sergensio_baud },
            { GENSIO_EVENT_SER_DATASIZE, "datasize", sergensio_datasize },
            { GENSIO_EVENT_SER_PARITY, "parity", sergensio_parity },
            { GENSIO_EVENT_SER_STOPBITS, "stopbits", sergensio_stopbits },
            { GENSIO_EVENT_SER_FLOWCONTROL, "flow", sergensio_flowcontrol },
            { GENSIO_EVENT_SER_SBREAK, "break", sergensio_sbreak },
            { GENSIO_EVENT_SER_DTR, "dtr", sergensio_dtr },
            { GENSIO_EVENT_SER_RTS, "rts", sergensio_rts },
            { GENSIO_EVENT_SER_MODEMSTATE, "modemmask", nullptr },
            { GENSIO_EVENT_SER_LINESTATE, "linemask", nullptr },
        };
        for (const Control &c : controls) {
            if (c.event != event)
                continue;
            const unsigned int value = *reinterpret_cast<unsigned int *>(buf);
            {
                std::lock_guard<std::mutex> lock(self->m_mutex);
                self->m_seen.emplace_back(c.name, value);
            }
            if (self->m_answers && c.answer)
                c.answer(gensio_to_sergensio(io), value, nullptr, nullptr);
            return 0;
        }
        return GE_NOTSUP;
    }

    const bool m_answers;
    gensio_accepter *m_acc = nullptr;
    gensio *m_io = nullptr;
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, unsigned int>> m_seen;
};

// A loopback listener that takes every connection and never says a word, or only its greeting: what a
// far end says as soon as it takes a connection, hanging up after it when told to.
class SilentListener {
public:
    SilentListener() = default;
    SilentListener(const QByteArray &greeting, bool hangUp) : m_greeting(greeting), m_hangUp(hangUp) { }
    ~SilentListener()
    {
        for (int fd : m_taken)
            ::close(fd);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool listen()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_fd, 8) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return false;
        m_port = ntohs(a.sin_port);
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
            const int fd = ::accept(m_fd, nullptr, nullptr);
            if (fd < 0)
                return;
            ++m_accepted;
            if (!m_greeting.isEmpty() && ::write(fd, m_greeting.constData(), m_greeting.size()) < 0)
                qWarning("greeting not sent");
            if (m_hangUp)
                ::close(fd);
            else
                m_taken.push_back(fd);
        });
        return true;
    }
    quint16 port() const { return m_port; }
    int accepted() const { return m_accepted; } // connections taken so far

private:
    QByteArray m_greeting;
    int m_accepted = 0;
    bool m_hangUp = false;
    int m_fd = -1;
    quint16 m_port = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<int> m_taken;
};
