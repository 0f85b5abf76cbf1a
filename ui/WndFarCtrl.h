#pragma once
// The camera control panel next to the layout panel: the direction pad, the speed
// buttons and the preset.

#include <QObject>
#include <QRect>

class QWidget;
class CKitPicture;

class CWndFarCtrl : public QObject
{
    Q_OBJECT

public:
    // Stores the main window and builds the panel.
    explicit CWndFarCtrl(QWidget* hMainWnd);
    ~CWndFarCtrl() override;

    CKitPicture* Panel() const { return m_hPanel; }

private:
    void Create();
    void CalcLayout();
    void CreateElements();

    QWidget* m_hMainWnd = nullptr;
    CKitPicture* m_hPanel = nullptr; // child of the main window
    QRect m_rcPanel{359, 550, 355, 228};
};
