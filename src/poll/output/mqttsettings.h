#pragma once

#include "poll/readings/units.h"

#include <QString>
#include <optional>

// Where the readings are published: --mqtt mqtt://[user@]host[:port][/prefix] or mqtts://… (TLS). The
// password never comes from the command line, where other users can read it: from --mqtt-password-file
// or KELVARN_MQTT_PASSWORD.
struct MqttSettings {
    QString host;
    int port = 1883;
    bool tls = false;
    QString user;
    QString password;
    QString prefix = QStringLiteral("kelvarn");
    QString caFile; // empty: the system's authorities
    QString discoveryPrefix = QStringLiteral("homeassistant");
    bool discovery = true;
    int expireAfterSeconds = 0; // Home Assistant's expire_after for each entity; 0: none (one round only)
    Units units = Units::Customary; // of Home Assistant's temperature

    // Parses the address; nothing, with `why` set, when it is not one. `why` never repeats a password.
    static std::optional<MqttSettings> parse(const QString &url, QString *why);
    // Reads the password from `path` (its first line); false with `why` set when it cannot.
    bool readPasswordFile(const QString &path, QString *why);

    // "mqtt://host:port", for messages: no user, no password.
    QString broker() const;
};
