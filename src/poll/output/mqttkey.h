#pragma once

#include "poll/readings/reading.h"

#include <QString>

// Each sensor's topic key, made from the registry's network and unit IDs as written, not from the
// name, so it stays put when a sensor is renamed: "n17_u7" for NID 17, UID 7. Two different IDs never
// share a key ("7", "07" and "7abc" are three keys): letters and digits stand for themselves, any
// other byte of the UTF-8 text, the underscore included, as "_" and two hex digits. Keys are topic
// levels and Home Assistant IDs: they hold only [A-Za-z0-9_].
namespace mqttkey {
QString of(const Reading &r);
QString of(const QString &nid, const QString &uid);
// Any text as a key is made: letters and digits as they are, every other byte as "_" and two hex digits.
QString escaped(const QString &text);
// True for a text that of() can have made.
bool isKey(const QString &text);
} // namespace mqttkey
