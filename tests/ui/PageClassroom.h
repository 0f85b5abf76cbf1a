#pragma once
// What the page tests (member list, homework) share: a lesson, its simulated course web
// service on a free loopback port, on demand its course server with the console's own
// client logged in, and the start information naming them. A test class takes it as a
// second base after QObject; the members are named as the tests use them.

#include <QtTest>

#include <cstring>
#include <memory>

#include "base/SocketHelper.h"
#include "base/TextConvert.h"
#include "classroom/ClientManager.h"
#include "course/CourseServer.h"
#include "lesson/Lesson.h"
#include "platform/StartInfo.h"
#include "platform/WindowMessage.h"
#include "tests/common/LogTail.h"
#include "web/ConnWebService.h"
#include "web/CourseWebService.h"

namespace pagetest {

class CPageClassroom
{
protected:
    // A suite's start (initTestCase): the log where the tests read it, UTF-8 code pages
    // (the service's names are UTF-8, whatever the locale), sockets, libcurl.
    static bool StartSuite()
    {
        testkit::LogTail::Path();
        SetCodePages("UTF-8", "UTF-8");
        stSocketStartup();
        return CConnWebService::GlobalInit() == 0;
    }
    // A suite's end (cleanupTestCase): the receiver the test registered on m_windowAnchor.
    void EndSuite()
    {
        UnregisterWindowReceiver(&m_windowAnchor);
        CConnWebService::GlobalCleanup();
    }

    // A case's start (init): a lesson of nStudents and its web service; g_StartInfo names
    // the lesson and the service. false when the service did not start.
    bool StartService(int nStudents)
    {
        m_lesson = std::make_unique<sim::Lesson>(sim::Lesson::Default(nStudents));
        sim::CourseWebService::Options options;
        options.port = 0;
        m_web = std::make_unique<sim::CourseWebService>(*m_lesson, options);
        if (!m_web->Start() || m_web->Url().size() >= sizeof(m_info.WebServiceUrl))
            return false;
        m_info = {};
        std::strcpy(m_info.MasterID, m_lesson->teacherId.c_str());
        std::strcpy(m_info.LiveID, m_lesson->liveId.c_str());
        std::strcpy(m_info.CourseServAddr, "127.0.0.1");
        std::strcpy(m_info.WebServiceUrl, m_web->Url().c_str());
        g_StartInfo = &m_info;
        return true;
    }
    // A case's end (cleanup, after the page has gone): the client, the servers, the lesson.
    void EndCase()
    {
        CClientManager::DestroyInstance();
        if (m_course)
            m_course->Stop();
        m_course.reset();
        m_web.reset();
        m_lesson.reset();
        g_StartInfo = nullptr;
    }

    // The tuning of a page's client: no heartbeat within a case, no room-control service.
    static ClientManagerTuning PageTuning()
    {
        ClientManagerTuning tuning;
        tuning.iHeartIntervalMs = 60000;
        tuning.pushSwitch = [](uint8_t) {};
        return tuning;
    }
    // The lesson's course server on a free port (bScript: its students' one round; else
    // the test says who is in) and the client logged in with `tuning`, posting to
    // m_windowAnchor; false when the session did not come up within nWaitMs.
    bool StartCourseServer(bool bScript, ClientManagerTuning tuning, int nWaitMs)
    {
        sim::CourseServer::Options options = sim::CourseServer::Options::Fast();
        options.loginPort = 0;
        options.script = bScript;
        m_course = std::make_unique<sim::CourseServer>(*m_lesson, options);
        if (!m_course->Start())
            return false;
        tuning.nLoginPort = m_course->LoginPort();
        CClientManager::Instance()->SetTuning(tuning);
        return CClientManager::Instance()->SetServInfo(&m_windowAnchor) == 0 && m_course->WaitForSession(nWaitMs);
    }

    // How many requests with this message code the web service got.
    int RequestCount(int msgCode) const
    {
        int n = 0;
        for (const sim::HttpRequest& r : m_web->Requests())
            n += r.msgCode == msgCode;
        return n;
    }

    std::unique_ptr<sim::Lesson> m_lesson;
    std::unique_ptr<sim::CourseWebService> m_web;
    std::unique_ptr<sim::CourseServer> m_course;
    StartInfo m_info = {};
    char m_windowAnchor = 0; // the main window's handle for the course-server client
};

} // namespace pagetest
