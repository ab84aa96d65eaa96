/*
 * Holds the one program-wide WaitWaker, made on first use.
 */
#include "controller/waitwaker.h"

WaitWaker &WaitWaker::instance()
{
    static WaitWaker waker;
    return waker;
}
