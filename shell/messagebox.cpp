#include "messagebox.h"

#include "application.h"
#include "centring.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>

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

void showModal(QMessageBox::Icon icon, const QString &text)
{
    TScreenCentredBox box(icon, applicationTitle(), text, QMessageBox::Ok);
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

void TQtMessageBox::show(const QString &text)
{
    showModal(QMessageBox::NoIcon, text);
}

void TQtMessageBox::showError(const QString &text)
{
    showModal(QMessageBox::Critical, text);
}
