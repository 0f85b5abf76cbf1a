#pragma once
// The lesson record's view of the posted window messages: the course server's events
// and the links' states, read (never taken over) before the main window handles them.

#include "platform/WindowMessage.h"

void RecordWindowMessage(unsigned message, WPARAM wParam, LPARAM lParam);
