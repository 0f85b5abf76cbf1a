#pragma once
// Answers a modal dialog from inside its own event loop, for widget tests whose click
// blocks in QDialog::exec(). The watch keeps polling until the dialog it answered has
// closed; should the dialog not open, or stay open after the answer, the watch closes
// every modal dialog itself after a bound, so exec() always returns and the test fails
// in a second or two instead of hanging until CTest's time-out.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <utility>

namespace testkit {

template <class TDialog>
class ModalAnswer
{
public:
    explicit ModalAnswer(std::function<void(TDialog*)> action, int limitMs = 2000)
        : m_action(std::move(action)), m_limitMs(limitMs)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_clock.start();
        m_timer.start();
    }

    // The action ran on the dialog and the dialog then closed by itself.
    bool Done() const { return m_answered && !m_forced && !m_dialog; }
    // The bound passed with a modal dialog still open (it was closed by force), or
    // without the dialog ever showing.
    bool TimedOut() const { return m_forced || (!m_answered && !m_timer.isActive()); }

private:
    void Poll()
    {
        QWidget* pModal = QApplication::activeModalWidget();
        if (!m_answered) {
            if (auto* pDialog = qobject_cast<TDialog*>(pModal)) {
                m_answered = true;
                m_dialog = pDialog;
                m_action(pDialog);
                return;
            }
        } else if (!m_dialog || !m_dialog->isVisible()) {
            m_dialog = nullptr;
            m_timer.stop();
            return;
        }
        if (m_clock.elapsed() < m_limitMs)
            return;
        // Past the bound: no modal loop is left without an exit.
        for (QWidget* pWidget = pModal; pWidget; pWidget = QApplication::activeModalWidget()) {
            auto* pOpen = qobject_cast<QDialog*>(pWidget);
            if (!pOpen)
                break;
            m_forced = true;
            pOpen->reject();
            if (QApplication::activeModalWidget() == pOpen)
                break;
        }
        m_dialog = nullptr;
        m_timer.stop();
    }

    std::function<void(TDialog*)> m_action;
    const int m_limitMs;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QPointer<TDialog> m_dialog;
    bool m_answered = false;
    bool m_forced = false;
};

} // namespace testkit
