// The kit's accessibility factory.

#include "ui/kit/KitAccessible.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace {

constexpr char kRoleProperty[] = "lumadeskAccessibleRole";

// A checkable button as one of a row of page tabs.
class CPageTabAccessible final : public QAccessibleWidget
{
public:
    explicit CPageTabAccessible(QAbstractButton* pButton) : QAccessibleWidget(pButton, QAccessible::PageTab) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = Button()->isChecked();
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        // An accessible name set on the widget wins; the button's text only fills in for an empty
        // one.
        if (t == QAccessible::Name && text.isEmpty())
            text = Button()->text();
        return text;
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& szAction) override
    {
        // click() runs the same signals as a mouse click and does nothing while the button is
        // disabled.
        if (szAction == pressAction())
            Button()->click();
    }

private:
    QAbstractButton* Button() const { return static_cast<QAbstractButton*>(widget()); }
};

// The property alone decides, not the class name. Null lets Qt go on to its other factories, so a
// widget without the property keeps Qt's own description.
QAccessibleInterface* Factory(const QString&, QObject* pObject)
{
    auto* pWidget = qobject_cast<QWidget*>(pObject);
    if (!pWidget)
        return nullptr;
    const QVariant role = pWidget->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    const auto r = static_cast<QAccessible::Role>(role.toInt());
    if (auto* pButton = qobject_cast<QAbstractButton*>(pWidget); pButton && r == QAccessible::PageTab)
        return new CPageTabAccessible(pButton);
    return new QAccessibleWidget(pWidget, r);
}

} // namespace

void KitSetAccessibleRole(QWidget* pWidget, QAccessible::Role role)
{
    // A static initialiser runs once, so the factory is installed at the first call and never
    // twice.
    static const bool s_bInstalled = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)s_bInstalled;
    // Set before the query below, because an interface created by that query comes from Factory,
    // which reads this property.
    pWidget->setProperty(kRoleProperty, int(role));
    // An interface made before (a text set while a screen reader listens) is Qt's own:
    // dropped, so that the next query comes here.
    QAccessibleInterface* pIface = QAccessible::queryAccessibleInterface(pWidget);
    // An interface that already has the wanted role stays; one with another role is dropped here.
    if (pIface && pIface->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(pIface));
}
