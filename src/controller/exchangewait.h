#pragma once

#include "controller/controllerexchange.h"

#include <functional>

class PortInTurn;

// The console's way of waiting for the controller: inside the operator's click, pending window events run
// meanwhile (so Cancel and the timer are handled), and the wait sleeps until `start`'s work calls
// `finished`. Each wake from WaitWaker (Cancel, a window closed, the program ending) calls `woken`.
void waitUntilFinished(const std::function<void(std::function<void()> finished)> &start,
                       const std::function<void()> &woken = {});

// One exchange waited for so. When `abandoned` holds (the window that shows the exchange went away), at
// its start or at a wake, the exchange ends at once, as refused.
ExchangeResult waitForExchange(ControllerExchange &exchange,
                               const std::function<void(ControllerExchange::Done)> &start,
                               const std::function<bool()> &abandoned = {});

// A port opened in its turn, waited for so when another program of ours has the turn. True once the port
// is open; false when it could not be opened, or when `givenUp` holds while the turn is still awaited, at
// the start or at a wake (Cancel, the window closed): the wait then ends at once.
bool waitForPortTurn(PortInTurn &port, const std::function<bool()> &givenUp);
