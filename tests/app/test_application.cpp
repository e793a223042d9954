// Errors escaping an event handler are swallowed by the application object (the test program
// runs on the program's own application class).
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>
#include <stdexcept>

namespace {
class Thrower : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("stray");
        return QObject::event(e);
    }
};
} // namespace

TEST(Application, ExceptionFromAHandlerIsSwallowed)
{
    Thrower t;
    QEvent e(QEvent::User);
    bool delivered = true;
    EXPECT_NO_THROW(delivered = QCoreApplication::sendEvent(&t, &e));
    EXPECT_FALSE(delivered);
}
