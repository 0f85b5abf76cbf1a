#pragma once
// The data-source panel: the video area with its caption, and while no source is
// connected the address box, the connect button and the default check box.

#include <QObject>
#include <QRect>

class QLabel;
class QWidget;

class CWndDisplay : public QObject
{
    Q_OBJECT

public:
    CWndDisplay();
    ~CWndDisplay() override;

    // Builds the panel in the main window and connects to a saved default source.
    // Posts WM_SOURCE_CONNECTED to the main window after each connect attempt.
    int Create(QWidget* hMainWnd);

    QWidget* VideoWindow() const { return m_hVideoWnd; }

private:
    QLabel* m_hCaption = nullptr; // child of the main window
    QWidget* m_hVideoWnd = nullptr; // child of the main window
    QWidget* m_hMainWnd = nullptr;
    QRect m_rcVideo{0, 0, 712, 418};
};
