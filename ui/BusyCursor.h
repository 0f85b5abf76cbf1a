#pragma once
// The busy cursor for as long as a blocking request runs on the GUI thread (the live
// start sequence, the room-control requests): the window does not respond meanwhile,
// and the teacher should see why.

#include <QApplication>
#include <QCursor>

class CBusyCursor
{
public:
    CBusyCursor()
        : m_bSet(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (m_bSet)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~CBusyCursor()
    {
        if (m_bSet)
            QApplication::restoreOverrideCursor();
    }
    CBusyCursor(const CBusyCursor&) = delete;
    CBusyCursor& operator=(const CBusyCursor&) = delete;

private:
    const bool m_bSet;
};
