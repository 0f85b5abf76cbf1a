#pragma once
// What the panel tests share: the suite's start and end and the panel's window, the
// message boxes a panel opens (answered and recorded), the camera commands the
// simulated room control received, and pointing the live session's room-control
// requests at the simulated service.

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "live/DisplayManager.h"
#include "platform/Settings.h"
#include "tests/common/LogTail.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitWindow.h"
#include "web/ConnWebService.h"
#include "web/RoomControlService.h"

namespace paneltest {

// A suite's start: the log, the web-service client, the fonts and the simulated room
// control (from initTestCase).
inline void StartSuite(sim::RoomControlService& room)
{
    testkit::LogTail::Path();
    QCOMPARE(CConnWebService::GlobalInit(), 0);
    KitInstallFontSubstitutions();
    QVERIFY(room.Start());
}

// A suite's end (from cleanupTestCase).
inline void EndSuite(sim::RoomControlService& room)
{
    room.Stop();
    CDisplayManager::DestroyInstance();
    CConnWebService::GlobalCleanup();
}

// A main window of the console's size with the panel on it, shown.
template <class TPanel>
void ShowPanel(std::unique_ptr<CKitWindow>& pMain, std::unique_ptr<TPanel>& pPanel)
{
    // Nothing an earlier case left waiting on the room-control worker.
    CDisplayManager::Instance()->StopRoomControl();
    pMain = std::make_unique<CKitWindow>();
    pMain->setGeometry(0, 0, 1080, 800);
    pPanel = std::make_unique<TPanel>(pMain.get());
    pMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(pMain.get()));
}

// Answers every modal message box that opens while it lives, and records its caption
// and text. A panel's box is modal (it blocks until answered), so the watcher polls
// from the box's own event loop.
// Every message box that shows up (modal or not), recorded and answered with Ok. The
// lists are brought up to date when they are read, so a box shown just before counts.
class CBoxWatcher
{
public:
    CBoxWatcher()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Collect(); });
        m_timer.start();
    }
    const QStringList& Texts() const
    {
        Collect();
        return m_texts;
    }
    const QStringList& Titles() const
    {
        Collect();
        return m_titles;
    }

private:
    void Collect() const
    {
        for (QWidget* pWidget : QApplication::topLevelWidgets()) {
            auto* pBox = qobject_cast<QMessageBox*>(pWidget);
            if (!pBox || !pBox->isVisible() || m_seen.contains(pBox))
                continue;
            m_seen << pBox;
            m_titles << pBox->windowTitle();
            m_texts << pBox->text();
            pBox->done(QMessageBox::Ok);
        }
    }

    QTimer m_timer;
    mutable QList<QPointer<QMessageBox>> m_seen;
    mutable QStringList m_titles;
    mutable QStringList m_texts;
};

struct Camera {
    int strmId;
    int tiltType;
    int speed;
    bool operator==(const Camera& o) const
    {
        return strmId == o.strmId && tiltType == o.tiltType && speed == o.speed;
    }
};

inline int Field(const std::string& body, const char* szName)
{
    const QRegularExpression re(QStringLiteral("<%1>(-?\\d+)</%1>").arg(QLatin1String(szName)));
    const auto m = re.match(QString::fromStdString(body));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The 30005 requests the service received, in order.
inline QList<Camera> CameraRequests(const sim::RoomControlService& service)
{
    QList<Camera> out;
    for (const sim::HttpRequest& r : service.Requests())
        if (r.msgCode == 30005)
            out.push_back({Field(r.body, "StrmId"), Field(r.body, "TiltType"), Field(r.body, "Speed")});
    return out;
}

// The room-control requests go to the service's port from now on.
inline void UseRoomControlPort(int nPort)
{
    setenv("LUMADESK_ROOM_CONTROL_PORT", std::to_string(nPort).c_str(), 1);
    ReloadSettings();
}

// The address and room a connected session leaves behind, without a live server: the
// room-control requests then reach the simulated service on 127.0.0.1.
inline void SetSession(const char* szServerIP, const char* szConfID = "CLSRM_1")
{
    CDisplayManager* pDm = CDisplayManager::Instance();
    std::snprintf(pDm->szServerIP, sizeof pDm->szServerIP, "%s", szServerIP);
    std::snprintf(pDm->szConfID, sizeof pDm->szConfID, "%s", szConfID);
}

// For QCOMPARE's failure messages.
inline char* toString(const Camera& c)
{
    return qstrdup(QString::asprintf("{StrmId %d, TiltType %d, Speed %d}", c.strmId, c.tiltType, c.speed).toUtf8());
}

} // namespace paneltest
