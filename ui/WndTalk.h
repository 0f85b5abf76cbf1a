#pragma once
// The talk page, the first tab: the notice, the chat with the students, and the
// emoticons, flowers and pictures they send.

#include <QByteArray>
#include <QString>

#include "ui/WndBase.h"

class CWndTalk : public CWndBase
{
    Q_OBJECT

public:
    CWndTalk();
    ~CWndTalk() override;

    // Creates the page at 716, 110, 360, 688 of the main window, shown (the tab
    // selected at start).
    int CreateWnd(QWidget* hMainWnd);

    void CreateElements() override;
    void CalcLayout() override;

    // Display operations, called by the main window's message procedure on the GUI
    // thread. A null name means the sender is not listed; the page decides what to show.
    // 1 when the name or the text is null (nothing shown), else 0.
    int ShowChatMsg(const QString& szName, const QString& szText);
    // The picture as sent: an encoded image (PNG or JPEG).
    int ShowPicMsg(const QString& szName, const QByteArray& picture);
    int ShowAsesMsg(const QString& szName);
    // nPhiz > 0.
    int ShowPhizMsg(const QString& szName, int nPhiz);
};
