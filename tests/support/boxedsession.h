#pragma once

#include "terminal/terminalquestions.h"
#include "terminal/terminalsession.h"

// A session without its window whose questions still go to the window's message boxes, as the window
// sets it up: what the boxes showed is read through ScriptedPrompter.
class BoxedSession : public TerminalSession {
public:
    explicit BoxedSession(SerialPort *port = nullptr) : TerminalSession(port) { setQuestions(&m_boxes); }
    ~BoxedSession() override { setQuestions(nullptr); }

private:
    terminalquestions::Boxes m_boxes;
};
