#pragma once
// The main window logged in to a simulated classroom on loopback (course server and web
// service on free ports): students joined, the homework list loaded. For the tests that
// go through the whole window as a user would (keyboard, screen reader, language).

#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <cstring>
#include <memory>

#include "classroom/ClientManager.h"
#include "course/CourseServer.h"
#include "lesson/Lesson.h"
#include "platform/StartInfo.h"
#include "tests/ui/shell/ShellTestKit.h"
#include "ui/Lumadesk.h"
#include "ui/WndHomeWork.h"
#include "ui/WndUserList.h"
#include "web/CourseWebService.h"

namespace shelltest {

class CClassroomWindow
{
public:
    // The lesson's texts may be replaced before Start (a test that tells UI text from
    // data by the script).
    sim::Lesson lesson = sim::Lesson::Default(4);

    ~CClassroomWindow()
    {
        CloseWindow(m_pMain);
        if (m_pServer)
            m_pServer->Stop();
        g_StartInfo = nullptr;
    }

    // false when a server did not start or the window did not log in with every student.
    bool Start(const QString& szTeacher, const QString& szCourse)
    {
        sim::CourseWebService::Options webOptions;
        webOptions.port = 0;
        m_pWeb = std::make_unique<sim::CourseWebService>(lesson, webOptions);
        sim::CourseServer::Options options = sim::CourseServer::Options::Fast();
        options.loginPort = 0;
        options.loopActs = false;
        m_pServer = std::make_unique<sim::CourseServer>(lesson, options);
        if (!m_pWeb->Start() || !m_pServer->Start())
            return false;

        std::strcpy(m_info.CourseServAddr, "127.0.0.1");
        std::snprintf(m_info.MasterID, sizeof(m_info.MasterID), "%s", lesson.teacherId.c_str());
        std::snprintf(m_info.LiveID, sizeof(m_info.LiveID), "%s", lesson.liveId.c_str());
        std::snprintf(m_info.WebServiceUrl, sizeof(m_info.WebServiceUrl), "%s", m_pWeb->Url().c_str());
        Put(m_info.MasterName, 64, szTeacher);
        Put(m_info.CourseStartTime, 32, QStringLiteral("2014-12-01 08:00"));
        Put(m_info.CourseStopTime, 32, QStringLiteral("2014-12-01 08:45"));
        Put(m_info.CourseName, 128, szCourse);
        g_StartInfo = &m_info;

        CClientManager::Instance()->SetTuning(WindowTuning(m_pServer->LoginPort()));
        if (!(m_pMain = OpenWindow(m_clock)))
            return false;
        const int nMembers = static_cast<int>(lesson.students.size()) + 1;
        return QTest::qWaitFor([&] {
            return m_pMain->UserListPage()->GetMemberCount() == nMembers &&
                   m_pMain->HomeWorkPage()->Tree()->topLevelItemCount() == static_cast<int>(lesson.questions.size());
        }, 8000);
    }

    CLumadesk& Main() const { return *m_pMain; }
    QWidget* Window() const { return m_pMain->Window(); }
    sim::CourseServer& Server() const { return *m_pServer; }

private:
    CManualClock m_clock{5'000'000};
    StartInfo m_info{};
    std::unique_ptr<sim::CourseWebService> m_pWeb;
    std::unique_ptr<sim::CourseServer> m_pServer;
    std::unique_ptr<CLumadesk> m_pMain;
};

} // namespace shelltest
