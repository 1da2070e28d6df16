#include "centring.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

void moveToCentre(QWidget &window)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

// Centres the window again the first time it is exposed, when its frame is known.
class TCentreOnceFramed : public QObject
{
public:
    explicit TCentreOnceFramed(QWidget &window) : QObject(&window), window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!done && event->type() == QEvent::Expose && window.windowHandle()->isExposed()) {
            done = true;
            moveToCentre(window);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget &window;
    bool done = false;
};

} // namespace

void centreOnScreen(QWidget &window)
{
    window.winId(); // the native window, whose frame Windows knows from the start
    moveToCentre(window);
    window.windowHandle()->installEventFilter(new TCentreOnceFramed(window));
}
