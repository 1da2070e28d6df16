#include "messagebox.h"

#include "application.h"
#include "centring.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSemaphore>
#include <QThread>

#include <exception>
#include <memory>

namespace {

// A message box that sits in the middle of the screen, wherever the window that caused it is.
class TScreenCentredBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event); // lays the box out at its final size
        centreOnScreen(*this);
    }
};

void showModal(QMessageBox::Icon icon, const QString &text, const QString &detail = {})
{
    TScreenCentredBox box(icon, applicationTitle(), text, QMessageBox::Ok);
    // Our texts are plain: a server's text with a '<' in it is not to be taken for markup.
    box.setTextFormat(Qt::PlainText);
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    // Wide enough for the caption to be read, not cut to an ellipsis: the box sizes itself to
    // its contents, so the button row gets room for the caption and the title bar's buttons.
    const int captionRoom = box.fontMetrics().horizontalAdvance(box.windowTitle()) + 160;
    box.setStyleSheet(QStringLiteral("QDialogButtonBox { min-width: %1px; }").arg(captionRoom));
    box.setWindowModality(Qt::ApplicationModal);
    // A wait cursor belongs to the work, not to the box the user has to answer.
    const bool busy = QGuiApplication::overrideCursor() != nullptr;
    if (busy)
        QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    box.exec();
    if (busy)
        QGuiApplication::restoreOverrideCursor();
}

} // namespace

void TQtMessageBox::show(const QString &text, const QString &detail)
{
    showModal(QMessageBox::NoIcon, text, detail);
}

void TQtMessageBox::showError(const QString &text)
{
    showModal(QMessageBox::Critical, text);
}

TMessageBoxFromThread::TMessageBoxFromThread(TMessageBox &target, QObject &context,
                                             std::function<bool()> givenUp)
    : target(target), context(context), givenUp(std::move(givenUp))
{
}

void TMessageBoxFromThread::show(const QString &text, const QString &detail)
{
    showThere([text, detail](TMessageBox &box) { box.show(text, detail); });
}

void TMessageBoxFromThread::showError(const QString &text)
{
    showThere([text](TMessageBox &box) { box.showError(text); });
}

void TMessageBoxFromThread::showThere(const std::function<void(TMessageBox &)> &showing)
{
    if (QThread::currentThread() == context.thread()) {
        showing(target);
        return;
    }
    // Waits for the box in short slices rather than blocking for good, so that a window that is
    // going away, and will never show it, does not leave this thread waiting.
    const auto dismissed = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        &context,
        [this, showing, dismissed] {
            if (!(givenUp && givenUp()))
                showing(target);
            dismissed->release();
        },
        Qt::QueuedConnection);
    while (!dismissed->tryAcquire(1, 100)) {
        if (givenUp && givenUp())
            return;
    }
}

void runEventHandler(TMessageBox &messages, const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &error) {
        messages.showError(QString::fromUtf8(error.what()));
    } catch (...) {
        messages.showError(QStringLiteral("发生了未知错误。"));
    }
}
