#pragma once
// A picture the teacher sends to the chat: the chosen file made to fit one course-server
// body, as the students' consoles read a picture whole.

#include <QByteArray>

// The file's own bytes when it is a JPEG or PNG of at most iMaxBytes; else the picture
// scaled down and re-encoded as JPEG (transparency on white) until it fits. Empty when
// the file is no picture that Qt reads safely, or no form of it fits.
QByteArray PackTalkPicture(const QByteArray& file, int iMaxBytes);
