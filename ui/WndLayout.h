#pragma once
// The layout panel in the lower left corner of the main window: one button per layout
// available for the room's stream count, the one in effect highlighted.

#include <QObject>
#include <QRect>

class QWidget;
class CKitPicture;

class CWndLayout : public QObject
{
    Q_OBJECT

public:
    // Stores the main window and builds the panel.
    explicit CWndLayout(QWidget* hMainWnd);
    ~CWndLayout() override;

    // Called by the main window on WM_SOURCE_CONNECTED: asks the room-control service
    // for the layout in effect and rebuilds the buttons. 0, or the code of GetLayoutInfo.
    int UpdateLayout();

    CKitPicture* Panel() const { return m_hPanel; }

private:
    void Create();
    void CalcLayout();

    QWidget* m_hMainWnd = nullptr;
    CKitPicture* m_hPanel = nullptr; // child of the main window
    QRect m_rcPanel{2, 550, 355, 228};
};
